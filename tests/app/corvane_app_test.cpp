// The root object in-process on the offscreen platform: window set-up, tray
// menu, close decisions, window event lines, language switch.
#include "app/shell/corvane_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include "app/core/app_log.h"
#include "app/core/app_settings.h"
#include "app/core/home_log_sink.h"
#include "app/core/i18n.h"
#include "app/screens/home_page.h"
#include "app/shell/main_window.h"
#include "tests/app/test_dirs.h"

namespace corvane {
namespace {

// The process-wide settings and log live in private folders.
class ShellEnvironment : public ::testing::Environment {
public:
    // Runs once before any test: points the data and documents folders at private temporary
    // folders, so AppSettings::instance() and AppLog::instance() only touch those.
    void SetUp() override {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("CORVANE_DATA_DIR", data_.path().toUtf8());
        qputenv("CORVANE_DOCUMENTS_DIR", docs_.path().toUtf8());
        // The home screen's servers: a closed port here, nothing leaves the machine.
        qputenv("CORVANE_RENDEZVOUS_HOST", "127.0.0.1:9");
        qputenv("CORVANE_ACCOUNT_URL", "https://127.0.0.1:9");
        // Initialised once for all tests; logLines() in every test reads the file at this log's
        // path.
        AppLog::instance().init();
    }

private:
    QTemporaryDir data_;
    QTemporaryDir docs_;
};
// Google Test takes ownership of the environment and runs its SetUp before the first test.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ShellEnvironment);

// How pressClose answers the close dialog; NoDialog expects none, and Dismiss rejects it the way
// Escape would.
enum class DialogAction { NoDialog, Cancel, Dismiss, Tray, Close };

class CorvaneAppTest : public ::testing::Test {
protected:
    // The settings object is shared by every test, so each test restores the close and language
    // values and removes the file before building a new app, whose hooks only count releases and
    // exits.
    void SetUp() override {
        settings().askOnClose.set(true);
        settings().closeToTray.set(true);
        settings().language.set("ru");
        // Removed after the set calls, so the file stays empty unless the dialog's tick box saves
        // it.
        QFile::remove(settings()._file());
        app_ = std::make_unique<CorvaneApp>(
            settings(), CorvaneAppHooks{[this] { ++releases_; }, [this] { ++exits_; }});
    }

    static AppSettings& settings() { return AppSettings::instance(); }
    MainWindow* window() const { return app_->window(); }
    QStringList logLines() const {
        return QString::fromUtf8(test::readAll(AppLog::instance().path())).split('\n');
    }

    // Presses the close button; `action` answers the dialog if one shows.
    bool pressClose(DialogAction action, bool tick = false) {
        bool dialogShown = false;
        // The 10 ms timer fires inside the dialog's own event loop while window()->close() waits,
        // and it answers the dialog from there; when no dialog shows, close() returns and the
        // timer goes away with the function.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            dialogShown = true;
            // Any modal dialog that shows up here is taken to be the CloseDialog.
            auto* close = static_cast<CloseDialog*>(dialog);
            close->dontAskBox()->setChecked(tick);
            switch (action) {
                case DialogAction::Cancel:
                    close->cancelButton()->click();
                    break;
                case DialogAction::Tray:
                    close->trayButton()->click();
                    break;
                case DialogAction::Close:
                    close->closeButton()->click();
                    break;
                // Dismiss, and NoDialog if a dialog shows anyway, end the dialog through reject().
                default:
                    close->reject();
                    break;
            }
        });
        poll.start();
        window()->close();
        return dialogShown;
    }

    std::unique_ptr<CorvaneApp> app_;
    int releases_ = 0;
    int exits_ = 0;
};

TEST_F(CorvaneAppTest, ShowsTheWindowTitledCorvaneAtItsSize) {
    app_->setUpWindow(false);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->windowTitle(), "Corvane");
    EXPECT_EQ(window()->size(), QSize(1100, 760));
    // preventClose is set once the window is up, so closing goes through the close decision first.
    EXPECT_TRUE(window()->preventClose());
}

TEST_F(CorvaneAppTest, HiddenStartShowsOnlyThroughTheTrayEntry) {
    app_->setUpWindow(true);
    // CORVANE_ICON is a path defined by the build.
    app_->setUpTray(QStringLiteral(CORVANE_ICON));
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(app_->trayIcon()->icon().isNull());
    EXPECT_EQ(app_->trayIcon()->toolTip(), "Corvane");

    const QList<QAction*> actions = app_->trayMenu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), tr("tray_open"));
    // The middle entry is a disabled separator between open and exit.
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_EQ(actions[2]->text(), tr("tray_exit"));

    actions[0]->trigger();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(exits_, 0);
}

TEST_F(CorvaneAppTest, TrayLabelsFollowTheLanguageAtOnce) {
    app_->setUpTray(QStringLiteral(CORVANE_ICON));
    // The labels change right after the setting changes, without rebuilding the menu.
    settings().language.set("en");
    QList<QAction*> actions = app_->trayMenu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), i18n::translate("en", "tray_open"));
    EXPECT_EQ(actions[2]->text(), i18n::translate("en", "tray_exit"));
    settings().language.set("de");
    actions = app_->trayMenu()->actions();
    EXPECT_EQ(actions[0]->text(), i18n::translate("de", "tray_open"));
}

// Any screen rebuilds its texts in changeEvent(LanguageChange).
class LanguageProbe : public QWidget {
public:
    using QWidget::QWidget;
    int changes = 0;

protected:
    // Counts only LanguageChange events and passes every event on.
    void changeEvent(QEvent* event) override {
        changes += event->type() == QEvent::LanguageChange ? 1 : 0;
        QWidget::changeEvent(event);
    }
};

TEST_F(CorvaneAppTest, EveryScreenRebuildsItsTextsOnceWhenTheLanguageChanges) {
    // A child of the central widget gets the language change the same way the real screens do.
    auto* probe = new LanguageProbe(window()->centralWidget());
    settings().language.set("ru");  // no change: nothing to rebuild
    EXPECT_EQ(probe->changes, 0);
    settings().language.set("it");
    EXPECT_EQ(probe->changes, 1);
    // The home page must show its session password label in the new language.
    auto* home = window()->findChild<HomePage*>();
    ASSERT_NE(home, nullptr);
    const auto labels = home->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->text() == i18n::translate("it", "session_pw");
    }));
}

TEST_F(CorvaneAppTest, TrayExitLeavesThroughExitApp) {
    app_->setUpWindow(false);
    app_->setUpTray(QStringLiteral(CORVANE_ICON));
    // Entry 2 is the exit action.
    app_->trayMenu()->actions()[2]->trigger();
    EXPECT_EQ(exits_, 1);
    EXPECT_EQ(releases_, 1);
    // Exiting removes the tray icon and lifts preventClose, so the window can really close.
    EXPECT_EQ(app_->trayIcon(), nullptr);
    EXPECT_FALSE(window()->preventClose());
}

TEST_F(CorvaneAppTest, AMissingIconIsLoggedAndTheTrayStillGetsItsMenu) {
    app_->setUpTray("/nonexistent/app.ico");
    EXPECT_TRUE(
        logLines().filter("Трей: не удалось поставить значок: /nonexistent/app.ico").size() == 1);
    EXPECT_EQ(app_->trayMenu()->actions().size(), 3);
}

// Settings before the close, the answer and tick given to the dialog, then the expected window
// state, exit count and settings afterwards.
struct CloseCase {
    const char* name;
    bool askOnClose;
    bool closeToTray;
    DialogAction action;
    bool tick;
    bool visibleAfter;
    bool exited;
    bool askAfter;
    bool toTrayAfter;
};

class CloseDecisions : public CorvaneAppTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDecisions, FollowTheSettingsAndTheDialog) {
    const CloseCase& c = GetParam();
    settings().askOnClose.set(c.askOnClose);
    settings().closeToTray.set(c.closeToTray);
    app_->setUpWindow(false);

    const bool dialogShown = pressClose(c.action, c.tick);
    // A dialog must show exactly when the case gives it an answer.
    EXPECT_EQ(dialogShown, c.action != DialogAction::NoDialog);
    EXPECT_EQ(window()->isVisible(), c.visibleAfter);
    EXPECT_EQ(exits_, c.exited ? 1 : 0);
    EXPECT_EQ(settings().askOnClose.get(), c.askAfter);
    EXPECT_EQ(settings().closeToTray.get(), c.toTrayAfter);
    // The tick box saves at once; nothing else here saves.
    const QByteArray saved = test::readAll(settings()._file());
    // Only a ticked Tray or Close answer writes the file; Cancel and Dismiss never save, even when
    // ticked.
    if (c.tick && (c.action == DialogAction::Tray || c.action == DialogAction::Close)) {
        EXPECT_TRUE(saved.contains(R"("askOnClose":false)")) << saved.toStdString();
    } else {
        EXPECT_TRUE(saved.isEmpty());
    }
}

// For example, TrayTickedRemembers: asking is on and tray is off, Tray is clicked with the tick,
// so the window hides, nothing exits, askOnClose becomes false and closeToTray true. In CloseExits
// the window stays visible because the exit hook only counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloseDecisions,
    ::testing::Values(
        CloseCase{"CancelKeepsEverything", true, true, DialogAction::Cancel, true, true, false,
                  true, true},
        CloseCase{"DismissKeepsEverything", true, true, DialogAction::Dismiss, false, true, false,
                  true, true},
        CloseCase{"TrayHides", true, false, DialogAction::Tray, false, false, false, true, false},
        CloseCase{"TrayTickedRemembers", true, false, DialogAction::Tray, true, false, false, false,
                  true},
        CloseCase{"CloseExits", true, true, DialogAction::Close, false, true, true, true, true},
        CloseCase{"CloseTickedRemembers", true, true, DialogAction::Close, true, true, true, false,
                  false},
        CloseCase{"NoAskToTrayHides", false, true, DialogAction::NoDialog, false, false, false,
                  false, true},
        CloseCase{"NoAskNoTrayExits", false, false, DialogAction::NoDialog, false, true, true,
                  false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CorvaneAppTest, AfterTickingTrayLaterClosesHideWithoutAsking) {
    app_->setUpWindow(false);
    ASSERT_TRUE(pressClose(DialogAction::Tray, true));
    // Brings the hidden window back so it can be closed again.
    app_->showAndFocus();
    // askOnClose is now false and closeToTray true, so the close hides at once and the Close
    // answer is never used.
    EXPECT_FALSE(pressClose(DialogAction::Close));
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(exits_, 0);
}

TEST_F(CorvaneAppTest, WithoutAScreenTheCloseDialogAnswersExit) {
    // With the central widget deleted, _askClose returns Exit.
    delete window()->takeCentralWidget();
    EXPECT_EQ(app_->_askClose(), CloseChoice::Exit);
}

TEST_F(CorvaneAppTest, WindowStateChangesAreLogged) {
    app_->setUpWindow(false);
    // The file ends with a newline, so the last piece of the split is empty; mid(before - 1)
    // starts at that old empty piece, where the first new line now sits, giving three new lines
    // and a new empty piece.
    const qsizetype before = logLines().size();
    window()->setWindowState(Qt::WindowMinimized);
    window()->setWindowState(Qt::WindowNoState);
    window()->setWindowState(Qt::WindowMaximized);
    window()->setWindowState(Qt::WindowNoState);  // leaving maximised: not logged
    const QStringList lines = logLines().mid(before - 1);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith("] Окно: свёрнуто"));
    EXPECT_TRUE(lines[1].endsWith("] Окно: развёрнуто (restore)"));
    EXPECT_TRUE(lines[2].endsWith("] Окно: развёрнуто (maximize)"));
    EXPECT_TRUE(lines[3].isEmpty());
}

TEST_F(CorvaneAppTest, HomeLogKeepsTheLastHundredWhileTheFileKeepsAll) {
    auto* home = window()->findChild<HomePage*>();
    ASSERT_NE(home, nullptr);
    const QStringList before = logLines();
    for (int i = 1; i <= 101; ++i) {
        EXPECT_TRUE(addToHomeLog(QStringLiteral("line %1").arg(i)));
    }
    const QStringList& lines = home->state().logLines();
    EXPECT_EQ(lines.size(), 100);
    EXPECT_EQ(lines.last(), "line 101");
    EXPECT_FALSE(lines.contains("line 1"));
    // The log file gets all 101 lines.
    EXPECT_EQ(logLines().size() - before.size(), 101);
}

TEST_F(CorvaneAppTest, KeepAliveRunsExactlyWhileHosting) {
    // keepAlive follows hostingActive: off at start, on while it is true, off again when it goes
    // back to false.
    EXPECT_FALSE(app_->keepAlive().running());
    settings().hostingActive.set(true);
    EXPECT_TRUE(app_->keepAlive().running());
    settings().hostingActive.set(false);
    EXPECT_FALSE(app_->keepAlive().running());
}

}  // namespace
}  // namespace corvane
