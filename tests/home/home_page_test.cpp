// The home screen's widgets on the offscreen platform, over a real
// corvane-server where registration matters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/core/i18n.h"
#include "app/screens/account_dialog.h"
#include "app/screens/aurora_bar.h"
#include "app/screens/glow_background.h"
#include "app/screens/admission_dialogs.h"
#include "app/screens/home_book_view.h"
#include "app/screens/home_log_panel.h"
#include "app/screens/home_page.h"
#include "app/screens/home_widgets.h"
#include "app/screens/page_stack.h"
#include "app/screens/settings_dialogs.h"
#include "app/screens/settings_page.h"
#include "home_fixture.h"

namespace corvane::test {
namespace {

// Timeout shared by every wait on the server or the widgets.
constexpr int kWaitMs = 30000;

// Holds the data folder, settings, page stack and a raw pointer to the pushed home page. Members
// are destroyed in reverse order, so the page stack goes before settings and the data folder.
class HomePageTest : public ::testing::Test {
protected:
    // A home screen whose rendezvous server is `server`, or a closed port.
    HomePage& open(const TestServer* server) {
        settings_ = std::make_unique<AppSettings>(data_.path());
        HomeConfig config;
        if (server != nullptr) {
            config = homeConfigFor(*server, data_.path());
        } else {
            config.server.rendezvousHost = QStringLiteral("127.0.0.1:9");
            config.server.accountBaseUrl = QStringLiteral("https://127.0.0.1:9");
            config.dataDir = data_.path();
        }
        pages_ = std::make_unique<PageStack>();
        page_ = new HomePage(*settings_, *pages_, std::move(config));
        pages_->push(page_);
        pages_->resize(1100, 760);
        pages_->show();
        return *page_;
    }

    // Looks only at the signal state, not at whether an ID is known.
    bool waitRegistered() {
        return QTest::qWaitFor(
            [this] { return page_->state().signalState() == SignalState::registered; }, kWaitMs);
    }

    // Widgets are found by object name, so renaming them in the page breaks these lookups.
    QLabel* idLabel() const { return page_->findChild<QLabel*>(QStringLiteral("bigValue")); }
    QToolButton* copyId() const { return page_->findChild<QToolButton*>(QStringLiteral("copyId")); }

    QTemporaryDir data_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<PageStack> pages_;
    HomePage* page_ = nullptr;
};

// With no server the ID label shows the placeholder and its copy button is hidden.
TEST_F(HomePageTest, BeforeRegistrationTheIdIsAPlaceholderWithoutCopyButton) {
    open(nullptr);
    ASSERT_NE(idLabel(), nullptr);
    EXPECT_EQ(idLabel()->text(), QStringLiteral("— — —"));
    EXPECT_FALSE(copyId()->isVisible());
    // The session password has its copy button all the same.
    EXPECT_TRUE(page_->findChild<QToolButton*>(QStringLiteral("copyPassword"))->isVisible());
}

// Stopping the server while registered makes the log panel appear with the no-connection status.
// After a restart the page registers again and keeps the same ID, and the panel stays open.
TEST_F(HomePageTest, TheLogPanelOpensWhenTheConnectionDropsAndStaysOpenAfterItReturns) {
    TestServer server;
    open(&server);
    ASSERT_TRUE(waitRegistered());
    EXPECT_FALSE(page_->logPanelShown());
    EXPECT_FALSE(page_->logPanel()->isVisible());
    const QString id = *page_->state().myId();
    // The label groups the ID with spaces; removing them must give back the plain ID.
    EXPECT_EQ(idLabel()->text().remove(u' '), id);
    EXPECT_TRUE(copyId()->isVisible());

    server.stop();
    EXPECT_TRUE(QTest::qWaitFor([this] { return page_->logPanel()->isVisible(); }, kWaitMs));
    EXPECT_EQ(page_->findChild<QLabel*>(QStringLiteral("statusText"))->text(),
              corvane::tr(QStringLiteral("srv_no_conn")));

    server.restart();
    ASSERT_TRUE(waitRegistered());
    EXPECT_TRUE(page_->logPanel()->isVisible());
    EXPECT_EQ(*page_->state().myId(), id) << "the saved ID and key register again";
}

// Adds the own ID and another one to the book and waits for both cards. The first card is taken as
// the own one.
TEST_F(HomePageTest, TheOwnIdEntryIsLitAndHasNoConnectButton) {
    TestServer server;
    open(&server);
    ASSERT_TRUE(waitRegistered());
    const QString id = *page_->state().myId();
    static_cast<void>(page_->state().addToBook(QStringLiteral("Me"), id));
    static_cast<void>(page_->state().addToBook(QStringLiteral("Office"), QStringLiteral("111222333")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return page_->addressBook()->cards().size() == 2; }, kWaitMs));

    const QList<BookCard*> cards = page_->addressBook()->cards();
    BookCard* mine = cards[0];
    BookCard* other = cards[1];
    EXPECT_TRUE(mine->mine());
    EXPECT_EQ(mine->connectButton(), nullptr);
    EXPECT_TRUE(mine->findChild<PresenceLamp*>()->lit());
    // The own card's subtitle is the ID, " · " and the translated "this_is_you" text.
    EXPECT_EQ(mine->findChild<QLabel*>(QStringLiteral("cardSubtitle"))->text(),
              id + QStringLiteral(" · ") + corvane::tr(QStringLiteral("this_is_you")));
    EXPECT_FALSE(other->mine());
    EXPECT_NE(other->connectButton(), nullptr);
    EXPECT_FALSE(other->findChild<PresenceLamp*>()->lit());

    // Tapping the own entry starts nothing.
    QTest::mouseClick(mine, Qt::LeftButton, {}, QPoint(mine->width() / 2, mine->height() / 2));
    EXPECT_FALSE(page_->state().connecting());
    // The own card must not start connecting nor log the connecting line for its own ID.
    EXPECT_FALSE(page_->state().logLines().contains(QStringLiteral("Подключаюсь к %1…").arg(id)));
    // Tapping another entry asks for it.
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(other->width() / 2, other->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            return page_->state().logLines().contains(QStringLiteral("Подключаюсь к 111222333…"));
        },
        kWaitMs));
}

TEST_F(HomePageTest, TheHundredAndFirstLogLinePushesOutTheOldest) {
    open(nullptr);
    page_->setLogPanelShown(true);
    page_->state().clearLog();
    for (int i = 1; i <= 101; ++i) {
        page_->state()._addLog(QStringLiteral("line %1").arg(i));
    }
    const QStringList& lines = page_->state().logLines();
    ASSERT_EQ(lines.size(), 100);
    EXPECT_EQ(lines.first(), QStringLiteral("line 2"));
    EXPECT_EQ(lines.last(), QStringLiteral("line 101"));
    const QStringList shown = page_->logPanel()->shownLines();
    ASSERT_EQ(shown.size(), 100);
    EXPECT_EQ(shown.first(), QStringLiteral("line 101")) << "newest first";

    page_->findChild<QPushButton*>(QStringLiteral("copyLog"))->click();
    const QStringList copied = QApplication::clipboard()->text().split(u'\n');
    ASSERT_EQ(copied.size(), 100);
    EXPECT_EQ(copied.first(), QStringLiteral("line 2"));
    EXPECT_EQ(page_->findChild<Notice*>()->text(), corvane::tr(QStringLiteral("log_copied")));

    page_->findChild<QPushButton*>(QStringLiteral("clearLog"))->click();
    EXPECT_TRUE(page_->state().logLines().isEmpty());
}

// Opening settings hides the home page, which stops its aurora and glow animations. Back returns
// to the home page, restarts them and later deletes the settings page, which the QPointer turns
// null to show.
TEST_F(HomePageTest, TheSettingsButtonOpensTheSettingsScreenAndBackReturns) {
    open(nullptr);
    auto* aurora = page_->findChild<AuroraBar*>();
    auto* glow = page_->findChild<GlowBackground*>();
    ASSERT_NE(aurora, nullptr);
    ASSERT_NE(glow, nullptr);
    EXPECT_TRUE(aurora->clockRunning());
    EXPECT_TRUE(glow->clockRunning());

    page_->findChild<QToolButton*>(QStringLiteral("settingsButton"))->click();
    auto* settings = qobject_cast<SettingsPage*>(pages_->currentWidget());
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    // The home screen has left the screen: its animations stop.
    EXPECT_FALSE(aurora->clockRunning());
    EXPECT_FALSE(glow->clockRunning());

    QPointer<SettingsPage> gone(settings);
    settings->findChild<QToolButton*>(QStringLiteral("backButton"))->click();
    EXPECT_EQ(pages_->currentWidget(), page_);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, kWaitMs));
    EXPECT_TRUE(aurora->clockRunning());
}

// The reset dialog appears asynchronously, so the test polls for it before accepting. Success
// means a different ID arrives and the settings page shows the "reset_id_done" notice.
TEST_F(HomePageTest, ResetIdFromTheSettingsScreenGetsANewIdFromTheServer) {
    TestServer server;
    open(&server);
    ASSERT_TRUE(waitRegistered());
    const QString oldId = *page_->state().myId();

    page_->findChild<QToolButton*>(QStringLiteral("settingsButton"))->click();
    auto* settings = qobject_cast<SettingsPage*>(pages_->currentWidget());
    ASSERT_NE(settings, nullptr);
    settings->findChild<QPushButton*>(QStringLiteral("resetButton"))->click();
    ResetIdDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (dialog = settings->findChild<ResetIdDialog*>()) != nullptr; }, kWaitMs));
    dialog->accept();

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& id = page_->state().myId();
            return id.has_value() && *id != oldId;
        },
        kWaitMs));
    auto* notice = settings->findChild<Notice*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, kWaitMs));
    EXPECT_EQ(notice->text(), corvane::tr(QStringLiteral("reset_id_done")));
}

// Pairs a server error code with the translation key its text should come from.
struct AuthErrorCase {
    const char* code;
    const char* key;
};

class AccountErrorTextTest : public ::testing::TestWithParam<AuthErrorCase> {};

TEST_P(AccountErrorTextTest, EachCodeHasItsText) {
    EXPECT_EQ(AccountDialog::errorText(QString::fromUtf8(GetParam().code)),
              corvane::tr(QString::fromUtf8(GetParam().key)));
}

// An unknown code such as "teapot" falls back to the generic "auth_error" text.
INSTANTIATE_TEST_SUITE_P(
    Codes, AccountErrorTextTest,
    ::testing::Values(AuthErrorCase{"bad_creds", "auth_bad_creds"},
                      AuthErrorCase{"not_verified", "auth_not_verified"},
                      AuthErrorCase{"taken", "auth_taken"}, AuthErrorCase{"weak", "auth_weak"},
                      AuthErrorCase{"bad_email", "auth_bad_email"},
                      AuthErrorCase{"network", "auth_network"},
                      AuthErrorCase{"error", "auth_error"}, AuthErrorCase{"teapot", "auth_error"}));

// name becomes the test's suffix; expected lists noPw, pw and save in that order.
struct PasswordCase {
    const char* name;
    const char* typed;
    bool ticked;
    PasswordAnswer expected;
};

class PasswordDialogTest : public ::testing::TestWithParam<PasswordCase> {};

// A fresh dialog starts with an empty field and the box unticked.
TEST_P(PasswordDialogTest, TheAnswerFollowsTheFieldAndTheBox) {
    PasswordDialog dialog(nullptr);
    EXPECT_TRUE(dialog.field()->text().isEmpty());
    EXPECT_FALSE(dialog.saveBox()->isChecked());
    dialog.field()->setText(QString::fromUtf8(GetParam().typed));
    dialog.saveBox()->setChecked(GetParam().ticked);
    const PasswordAnswer answer = dialog.answer();
    EXPECT_EQ(answer.noPw, GetParam().expected.noPw);
    EXPECT_EQ(answer.pw, GetParam().expected.pw);
    EXPECT_EQ(answer.save, GetParam().expected.save);
}

// An empty field gives up the password and is never saved, even with the box ticked. Typed text is
// kept untrimmed.
INSTANTIATE_TEST_SUITE_P(
    Answers, PasswordDialogTest,
    ::testing::Values(PasswordCase{"EmptyGivesUpThePassword", "", true, {true, "", false}},
                      PasswordCase{"TypedIsTakenUntrimmed", " pw1 ", false, {false, " pw1 ", false}},
                      PasswordCase{"TickedIsSaved", "secret", true, {false, "secret", true}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::test
