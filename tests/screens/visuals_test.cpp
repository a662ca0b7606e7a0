// The decorative animations: the intro's fly timing on a driven clock, its
// single done call, its columns, and every clock stopping when its widget
// leaves the screen.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

#include "app/screens/aurora_bar.h"
#include "app/screens/glow_background.h"
#include "app/screens/matrix_intro.h"

namespace corvane {
namespace {

// Long enough for a few rain ticks.
constexpr int kTicksMs = 4 * MatrixIntro::kFrameMs;

class MatrixIntroTest : public ::testing::Test {
protected:
    void open() {
        intro_ = std::make_unique<MatrixIntro>([this] { return ready_; }, [this] { ++done_; },
                                               nullptr, [this] { return now_; });
        intro_->resize(400, 300);
        intro_->show();
    }

    // The driven clock moves; the rain clock looks at it on its next ticks.
    // Waits for a few ticks, and longer for a fly that is due: the first
    // ticks after the intro is shown can come late on a slow machine.
    bool flyingAt(qint64 ms) {
        now_ = ms;
        QTest::qWait(kTicksMs);
        return QTest::qWaitFor([this] { return intro_->flying(); }, 1000);
    }

    qint64 now_ = 0;
    bool ready_ = false;
    int done_ = 0;
    std::unique_ptr<MatrixIntro> intro_;
};

TEST_F(MatrixIntroTest, ReadyAtOneSecondFliesAtOnePointNine) {
    open();
    EXPECT_TRUE(intro_->rainRunning());
    EXPECT_FALSE(flyingAt(1000));
    ready_ = true;
    intro_->readyChanged();
    EXPECT_FALSE(intro_->flying());
    EXPECT_FALSE(flyingAt(1899));
    EXPECT_TRUE(flyingAt(1900));
    EXPECT_FALSE(intro_->rainRunning()) << "flying stops the rain clock";
    EXPECT_TRUE(intro_->flyRunning());
}

TEST_F(MatrixIntroTest, ReadyLateFliesWhenTheFlagComes) {
    open();
    EXPECT_FALSE(flyingAt(3000));
    ready_ = true;
    intro_->readyChanged();
    EXPECT_TRUE(intro_->flying());
}

TEST_F(MatrixIntroTest, NeverReadyFliesAtSixPointFive) {
    open();
    EXPECT_FALSE(flyingAt(1900));
    EXPECT_FALSE(flyingAt(6499));
    EXPECT_TRUE(flyingAt(6500));
}

TEST_F(MatrixIntroTest, DoneRunsOnceAfterTheFly) {
    open();
    ASSERT_TRUE(flyingAt(6500));
    EXPECT_EQ(done_, 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return done_ > 0; }, 5000));
    EXPECT_FALSE(intro_->isVisible());
    // Showing it again does not run the zoom or the action a second time.
    intro_->show();
    QTest::qWait(MatrixIntro::kFlyMs + 200);
    EXPECT_EQ(done_, 1);
}

TEST_F(MatrixIntroTest, RemovedBeforeTheEndNeverCallsDone) {
    open();
    ASSERT_TRUE(flyingAt(6500));
    intro_.reset();
    QTest::qWait(MatrixIntro::kFlyMs + 200);
    EXPECT_EQ(done_, 0);
}

TEST_F(MatrixIntroTest, LeavingTheScreenStopsTheClocks) {
    open();
    intro_->hide();
    EXPECT_FALSE(intro_->rainRunning());
    intro_->show();
    ASSERT_TRUE(flyingAt(6500));
    intro_->hide();
    EXPECT_FALSE(intro_->flyRunning());
    EXPECT_FALSE(intro_->rainRunning());
}

TEST_F(MatrixIntroTest, AResizeThatChangesTheColumnCountSetsUpTheColumnsAnew) {
    open();
    intro_->grab();
    EXPECT_EQ(intro_->columnCount(), static_cast<int>(std::ceil(400 / 18.0)));
    intro_->resize(1000, 300);
    intro_->grab();
    EXPECT_EQ(intro_->columnCount(), static_cast<int>(std::ceil(1000 / 18.0)));
}

TEST_F(MatrixIntroTest, CoversItsParentAndSwallowsThePointer) {
    QWidget screen;
    screen.resize(500, 400);
    auto* button = new QPushButton(QStringLiteral("picture"), &screen);
    button->setGeometry(0, 0, 500, 400);
    QSignalSpy clicks(button, &QPushButton::clicked);
    auto* intro = new MatrixIntro([] { return false; }, [] {}, &screen, [] { return qint64{0}; });
    intro->hide();
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_EQ(clicks.count(), 1) << "without the intro the click reaches the picture";
    intro->show();
    EXPECT_EQ(intro->geometry(), screen.rect());
    screen.resize(640, 480);
    EXPECT_EQ(intro->geometry(), screen.rect());
    QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(DecorativeClocks, RunOnlyWhileShown) {
    AuroraBar aurora;
    aurora.resize(600, 56);
    GlowBackground glow(new QWidget);
    glow.resize(600, 400);
    EXPECT_FALSE(aurora.clockRunning());
    EXPECT_FALSE(glow.clockRunning());
    aurora.show();
    glow.show();
    EXPECT_TRUE(aurora.clockRunning());
    EXPECT_TRUE(glow.clockRunning());
    // A frame of each paints without trouble at this size.
    EXPECT_FALSE(aurora.grab().isNull());
    EXPECT_FALSE(glow.grab().isNull());
    aurora.hide();
    glow.hide();
    EXPECT_FALSE(aurora.clockRunning());
    EXPECT_FALSE(glow.clockRunning());
}

}  // namespace
}  // namespace corvane
