#include "app/screens/session_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "app/screens/picture_layout.h"

namespace corvane {
namespace {

// ---- Layout arithmetic -------------------------------------------------

struct ScaleCase {
    ScaleMode mode;
    QSizeF area;
    double scale;
    bool scrolls;
};

TEST(PictureLayout, ScaleAndScrollingFor1920x1080) {
    const ScaleCase cases[] = {
        {ScaleMode::Auto, {960, 540}, 0.5, false},     {ScaleMode::FitWindow, {960, 540}, 0.5, false},
        {ScaleMode::Original, {960, 540}, 1, true},    {ScaleMode::Auto, {3840, 2160}, 1, false},
        {ScaleMode::FitWindow, {3840, 2160}, 2, false}, {ScaleMode::Original, {3840, 2160}, 1, false},
    };
    for (const auto& c : cases) {
        PictureLayout layout;
        layout.setVideoSize({1920, 1080});
        layout.setMode(c.mode);
        layout.setViewport(c.area);
        EXPECT_DOUBLE_EQ(layout.scaleFor(c.area), c.scale) << int(c.mode) << " " << c.area.width();
        EXPECT_EQ(layout.scrolls(), c.scrolls) << int(c.mode) << " " << c.area.width();
    }
}

TEST(PictureLayout, ScrollsOnlyBeyondHalfAPixel) {
    PictureLayout layout;
    layout.setVideoSize({1000, 500});
    layout.setMode(ScaleMode::Original);
    layout.setViewport({999.6, 600});  // 0.4 px too narrow
    EXPECT_FALSE(layout.scrolls());
    layout.setViewport({999.4, 600});  // 0.6 px too narrow
    EXPECT_TRUE(layout.scrolls());
    layout.setViewport({1200, 499.4});
    EXPECT_TRUE(layout.scrolls());
}

TEST(PictureLayout, UnknownSizeScalesByOneAndMapsNothing) {
    PictureLayout layout;
    layout.setViewport({800, 600});
    EXPECT_DOUBLE_EQ(layout.scaleFor({800, 600}), 1);
    EXPECT_FALSE(layout.normalize({10, 10}));
    EXPECT_EQ(layout.normalizeClamped({10, 10}), QPointF(0, 0));
}

TEST(PictureLayout, MapsCornersAndClampsOutside) {
    PictureLayout layout;
    layout.setVideoSize({1920, 1080});
    layout.setViewport({960, 540});
    EXPECT_EQ(layout.normalize({960, 540}), QPointF(1.0, 1.0));
    EXPECT_EQ(layout.normalize({0, 0}), QPointF(0.0, 0.0));
    EXPECT_EQ(layout.normalize({240, 135}), QPointF(0.25, 0.25));
    EXPECT_FALSE(layout.normalize({961, 100}));
    EXPECT_FALSE(layout.normalize({-1, 100}));
    EXPECT_EQ(layout.normalizeClamped({2000, -50}), QPointF(1.0, 0.0));
    // Without a viewport the clamped form falls back to the last position.
    PictureLayout fresh;
    fresh.setVideoSize({1920, 1080});
    EXPECT_EQ(fresh.normalizeClamped({5, 5}), QPointF(0, 0));
}

TEST(PictureLayout, ModesCycleAutoFitOriginal) {
    EXPECT_EQ(nextScaleMode(ScaleMode::Auto), ScaleMode::FitWindow);
    EXPECT_EQ(nextScaleMode(ScaleMode::FitWindow), ScaleMode::Original);
    EXPECT_EQ(nextScaleMode(ScaleMode::Original), ScaleMode::Auto);
}

// ---- The screen under the offscreen platform ------------------------------

class SessionPageTest : public ::testing::Test {
protected:
    SessionPageTest() {
        SessionPageLinks links;
        links.sendInput = [this](const InputRecord& record) { sent << record.text(); };
        links.end = [this] { ++ends; };
        links.openFileManager = [this] { ++fileManagers; };
        links.quickSend = [this] { ++quickSends; };
        links.setQuality = [this](const QString& level) { qualities << level; };
        links.requestHostStats = [this](bool on) { hostStatsRequests.push_back(on); };
        links.videoStatsLine = [this](std::function<void(const QString&)> answer) { answer(statsAnswer); };
        links.nativeVideoActive = [] { return false; };
        links.log = [this](const QString& line) { logLines << line; };
        page = std::make_unique<SessionPage>(QStringLiteral("123456789"), std::move(links));
        page->resize(1000, 700);
        page->show();
        QApplication::processEvents();
        picture = page->findChild<RemotePicture*>(QStringLiteral("remoteInput"));
    }

    // A 1:1 picture of the given size, so positions map exactly.
    void showPicture(QSize size) {
        QImage frame(size, QImage::Format_RGB32);
        frame.fill(Qt::darkCyan);
        page->showFrame(frame);
        page->findChild<QToolButton*>(QStringLiteral("modeButton"))->click();  // fitWindow
        page->findChild<QToolButton*>(QStringLiteral("modeButton"))->click();  // original
        QApplication::processEvents();
    }

    QPoint onPicture(QPointF fraction) const {
        const QRectF r = picture->pictureRect();
        return (r.topLeft() + QPointF(fraction.x() * r.width(), fraction.y() * r.height())).toPoint();
    }

    void key(QEvent::Type type, int qtKey, const QString& text = {}, bool autoRepeat = false) {
        QKeyEvent event(type, qtKey, Qt::NoModifier, text, autoRepeat);
        QApplication::sendEvent(picture, &event);
    }

    QAction* menuAction(const char* menuName, const QString& text) {
        for (QAction* action : page->findChild<QMenu*>(QLatin1String(menuName))->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    QStringList sent;
    QStringList qualities;
    QStringList logLines;
    std::vector<bool> hostStatsRequests;
    QString statsAnswer;
    int ends = 0;
    int fileManagers = 0;
    int quickSends = 0;
    std::unique_ptr<SessionPage> page;
    RemotePicture* picture = nullptr;
};

TEST_F(SessionPageTest, NoPointerInputBeforeThePictureSizeIsKnown) {
    ASSERT_NE(picture, nullptr);
    QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(picture, QPoint(20, 20));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_FALSE(page->videoReady());
}

TEST_F(SessionPageTest, RightButtonPressAndReleaseBothCarryButtonOne) {
    showPicture({400, 300});
    QTest::mousePress(picture, Qt::RightButton, {}, onPicture({0.5, 0.5}));
    QTest::mouseRelease(picture, Qt::RightButton, {}, onPicture({0.5, 0.5}));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], R"({"t":"b","b":1,"d":true,"x":0.5,"y":0.5})");
    EXPECT_EQ(sent[1], R"({"t":"b","b":1,"d":false,"x":0.5,"y":0.5})");
}

// Centred 1:1 on whole pixels, whichever of the two sizes leaves an odd
// margin: at a half-pixel offset the picture would be drawn blurred.
TEST_F(SessionPageTest, PictureShownOneToOneSitsOnWholePixels) {
    for (const QSize size : {QSize(400, 300), QSize(401, 301)}) {
        showPicture(size);
        const QPointF topLeft = picture->pictureRect().topLeft();
        EXPECT_EQ(topLeft, QPointF(topLeft.toPoint())) << size.width() << "x" << size.height();
    }
}

TEST_F(SessionPageTest, PressAtTheBottomRightCornerSendsOneOne) {
    showPicture({400, 300});
    QTest::mousePress(picture, Qt::LeftButton, {}, onPicture({1, 1}));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], R"({"t":"b","b":0,"d":true,"x":1.0,"y":1.0})");
}

TEST_F(SessionPageTest, DraggingOutStopsMovesAndReleasesAtTheEdge) {
    showPicture({400, 300});
    QTest::mousePress(picture, Qt::LeftButton, {}, onPicture({0.5, 0.5}));
    QTest::mouseMove(picture, onPicture({0.75, 0.5}));
    QTest::mouseMove(picture, onPicture({1.5, 0.5}));
    QTest::mouseRelease(picture, Qt::LeftButton, {}, onPicture({1.5, 0.5}));
    EXPECT_EQ(sent, (QStringList{R"({"t":"b","b":0,"d":true,"x":0.5,"y":0.5})",
                                 R"({"t":"m","x":0.75,"y":0.5})",
                                 R"({"t":"b","b":0,"d":false,"x":1.0,"y":0.5})"}));
}

TEST_F(SessionPageTest, HeldKeyRepeatsPressesAndReleasesOnce) {
    picture->setFocus();
    key(QEvent::KeyPress, Qt::Key_A, QStringLiteral("a"));
    key(QEvent::KeyRelease, Qt::Key_A, QStringLiteral("a"), true);
    key(QEvent::KeyPress, Qt::Key_A, QStringLiteral("a"), true);
    key(QEvent::KeyRelease, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(sent, (QStringList{R"({"t":"k","vk":65,"d":true})", R"({"t":"k","vk":65,"d":true})",
                                 R"({"t":"k","vk":65,"d":false})"}));
    EXPECT_TRUE(page->pressedKeys().isEmpty());
}

TEST_F(SessionPageTest, LosingTheFocusReleasesAHeldControl) {
    key(QEvent::KeyPress, Qt::Key_Control);
    key(QEvent::KeyPress, Qt::Key_Semicolon, QStringLiteral(";"));
    EXPECT_EQ(page->pressedKeys(), (QStringList{"v162", "c59"}));
    sent.clear();
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(picture, &focusOut);
    EXPECT_EQ(sent, (QStringList{R"({"t":"k","vk":162,"d":false})", R"({"t":"k","ch":59,"d":false})"}));
    EXPECT_TRUE(page->pressedKeys().isEmpty());
}

TEST_F(SessionPageTest, DisposalReleasesHeldKeys) {
    key(QEvent::KeyPress, Qt::Key_Shift);
    sent.clear();
    page.reset();
    EXPECT_EQ(sent, QStringList{R"({"t":"k","vk":160,"d":false})"});
}

TEST_F(SessionPageTest, KeysWithoutResolutionAreLeftToTheApplication) {
    QKeyEvent f13(QEvent::KeyPress, Qt::Key_F13, Qt::NoModifier);
    QApplication::sendEvent(picture, &f13);
    EXPECT_FALSE(f13.isAccepted());
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(SessionPageTest, TheOverlayHoldsAtMostEightEventLines) {
    page->findChild<QToolButton*>(QStringLiteral("inputLogButton"))->click();
    EXPECT_EQ(hostStatsRequests, std::vector<bool>{true});
    for (int i = 0; i < 12; ++i) {
        key(QEvent::KeyPress, Qt::Key_Escape);
        key(QEvent::KeyRelease, Qt::Key_Escape);
    }
    EXPECT_EQ(page->eventLines().size(), SessionPage::kMaxEventLines);
    EXPECT_EQ(page->eventLines().last(), QStringLiteral("key vk=27 ↑"));
    const auto* overlay = page->findChild<QLabel*>(QStringLiteral("inputLogOverlay"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->text().count(QStringLiteral("key vk=27")), SessionPage::kMaxEventLines);

    page->findChild<QToolButton*>(QStringLiteral("inputLogButton"))->click();
    EXPECT_EQ(hostStatsRequests, (std::vector<bool>{true, false}));
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(SessionPageTest, EventLinesAreKeptOnlyWhileTheLogIsOn) {
    key(QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_TRUE(page->eventLines().isEmpty());
}

TEST_F(SessionPageTest, AltTabSendsExactlyItsCombo) {
    QAction* altTab = menuAction("specialKeysMenu", QStringLiteral("Alt+Tab"));
    ASSERT_NE(altTab, nullptr);
    altTab->trigger();
    EXPECT_EQ(sent, QStringList{R"({"t":"combo","keys":[18,9]})"});
    menuAction("specialKeysMenu", QStringLiteral("Ctrl+Alt+Del"))->trigger();
    menuAction("specialKeysMenu", QStringLiteral("PrintScreen"))->trigger();
    EXPECT_EQ(sent, (QStringList{R"({"t":"combo","keys":[18,9]})", R"({"t":"sas"})", R"({"t":"combo","keys":[44]})"}));
    EXPECT_EQ(page->findChild<QMenu*>(QStringLiteral("specialKeysMenu"))->actions().size(), 8);
}

TEST_F(SessionPageTest, QualityChoiceCallsBackAndUpdatesTheTooltip) {
    auto* button = page->findChild<QToolButton*>(QStringLiteral("qualityButton"));
    const QString before = button->toolTip();
    QAction* low = nullptr;
    for (QAction* action : page->findChild<QMenu*>(QStringLiteral("qualityMenu"))->actions()) {
        if (action->data().toString() == QStringLiteral("low")) {
            low = action;
        }
    }
    ASSERT_NE(low, nullptr);
    low->trigger();
    EXPECT_EQ(qualities, QStringList{"low"});
    EXPECT_TRUE(low->isChecked());
    EXPECT_NE(button->toolTip(), before);
}

TEST_F(SessionPageTest, ModeButtonCyclesAndRelayouts) {
    QImage frame(4000, 3000, QImage::Format_RGB32);
    frame.fill(Qt::black);
    page->showFrame(frame);
    auto* scroll = page->findChild<QScrollArea*>();
    auto* mode = page->findChild<QToolButton*>(QStringLiteral("modeButton"));
    EXPECT_EQ(page->mode(), ScaleMode::Auto);
    EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    mode->click();
    EXPECT_EQ(page->mode(), ScaleMode::FitWindow);
    mode->click();
    EXPECT_EQ(page->mode(), ScaleMode::Original);
    EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    mode->click();
    EXPECT_EQ(page->mode(), ScaleMode::Auto);
}

TEST_F(SessionPageTest, WheelSendsNotchesAwayAsPositive) {
    showPicture({400, 300});
    QWheelEvent wheel(QPointF(onPicture({0.5, 0.5})), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(picture, &wheel);
    EXPECT_EQ(sent, QStringList{R"({"t":"w","dy":120})"});
}

TEST_F(SessionPageTest, EndFileManagerAndQuickSendButtonsCallTheirLinks) {
    page->findChild<QToolButton*>(QStringLiteral("endButton"))->click();
    page->findChild<QToolButton*>(QStringLiteral("fileManagerButton"))->click();
    page->findChild<QToolButton*>(QStringLiteral("quickSendButton"))->click();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(fileManagers, 1);
    EXPECT_EQ(quickSends, 1);
}

// A user can reach every button: each shows in the title bar, where no other
// widget covers it.
TEST_F(SessionPageTest, EveryTitleBarButtonShowsUncoveredInTheBar) {
    const QWidget* bar = page->findChild<QWidget*>(QStringLiteral("sessionTitleBar"));
    ASSERT_NE(bar, nullptr);
    const QRect barArea(bar->mapTo(page.get(), QPoint(0, 0)), bar->size());
    for (const char* name : {"modeButton", "specialKeysButton", "qualityButton", "fileManagerButton", "quickSendButton",
                             "inputLogButton", "endButton"}) {
        auto* button = page->findChild<QToolButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        const QPoint centre = button->mapTo(page.get(), button->rect().center());
        EXPECT_TRUE(barArea.contains(centre)) << name;
        EXPECT_EQ(page->childAt(centre), button) << name;
    }
}

TEST_F(SessionPageTest, StatsLineComesOncePerSecondAndAnEmptyAnswerKeepsIt) {
    page->findChild<QToolButton*>(QStringLiteral("inputLogButton"))->click();
    statsAnswer = QStringLiteral("VP8 1920x1080 30 fps");
    QTest::qWait(1100);
    const auto* overlay = page->findChild<QLabel*>(QStringLiteral("inputLogOverlay"));
    EXPECT_TRUE(overlay->text().contains(statsAnswer));
    statsAnswer.clear();
    QTest::qWait(1100);
    EXPECT_TRUE(overlay->text().contains(QStringLiteral("VP8 1920x1080 30 fps")));
}

}  // namespace
}  // namespace corvane
