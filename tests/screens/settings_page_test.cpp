// The settings screen over real AppSettings in a temporary data folder: each
// control writes its setting and the saved file holds it, the monitor row and
// the shown limits, the access password, the reset and feedback dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/core/app_settings.h"
#include "app/core/i18n.h"
#include "app/screens/settings_dialogs.h"
#include "app/screens/settings_page.h"
#include "app/screens/settings_rows.h"

namespace corvane {
namespace {

// Upper bound in milliseconds for every qWaitFor poll in these tests.
constexpr int kWaitMs = 5000;

QCoro::Task<QStringList> oneMonitor() { co_return QStringList{QStringLiteral("1: 1920x1080")}; }

QCoro::Task<QStringList> threeMonitors() {
    co_return QStringList{QStringLiteral("1: 1920x1080 (основной)"), QStringLiteral("2: 1280x1024"),
                          QStringLiteral("3: 2560x1440")};
}

// A user's pick from an open drop-down.
void pick(QComboBox* box, const QVariant& value) {
    // findData matches item data, not text, and a missing entry fails with the value printed.
    // activated is emitted by hand because setCurrentIndex alone does not emit it, and the page is
    // meant to react to a user's pick.
    const int index = box->findData(value);
    ASSERT_GE(index, 0) << value.toString().toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
}

class SettingsPageTest : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME is set before anything runs, so the autostart entry lands in a temp folder.
    // The actions are wired to the fixture so that resets are counted and feedback is recorded.
    SettingsPageTest() {
        // Autostart writes its entry under the configuration folder.
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        settings_ = std::make_unique<AppSettings>(data_.path());
        actions_.resetId = [this] { return countReset(); };
        actions_.sendFeedback = [this](QString kind, QString message) {
            return recordFeedback(std::move(kind), std::move(message));
        };
    }
    // Unsetting the variable keeps the temp folder from leaking into later tests.
    ~SettingsPageTest() override { qunsetenv("XDG_CONFIG_HOME"); }

    // Each call builds a new page from the current settings and actions. The page is shown so that
    // the isVisible checks work.
    SettingsPage& open() {
        page_ = std::make_unique<SettingsPage>(*settings_, actions_);
        page_->resize(900, 1400);
        page_->show();
        return *page_;
    }

    template <typename T>
    T* child(const char* name) const {
        // Controls are found by object name. A missing one records a failure and returns null, so
        // callers must ASSERT before using it.
        T* found = page_->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // A file that is absent or unreadable yields an empty object, so callers polling with qWaitFor
    // keep polling until the save lands.
    QJsonObject savedFile() const {
        QFile file(settings_->_file());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QString noticeText() const {
        // Returns an empty string when the notice label is missing or hidden.
        auto* notice = page_->findChild<QLabel*>(QStringLiteral("notice"));
        return notice != nullptr && notice->isVisible() ? notice->text() : QString();
    }

    QCoro::Task<> countReset() {
        ++resets_;
        co_return;
    }

    // The answer is feedbackAccepted_, which each case sets to play a send that succeeds or fails.
    QCoro::Task<bool> recordFeedback(QString kind, QString message) {
        feedback_.append({kind, message});
        co_return feedbackAccepted_;
    }

    QTemporaryDir data_;
    QTemporaryDir config_;
    std::unique_ptr<AppSettings> settings_;
    SettingsActions actions_;
    std::unique_ptr<SettingsPage> page_;
    int resets_ = 0;
    QList<QPair<QString, QString>> feedback_;
    bool feedbackAccepted_ = true;
};

// Drop-downs are picked and switches are clicked, so each switch's saved value in the table is the
// opposite of its starting state.
TEST_F(SettingsPageTest, EachControlWritesItsSettingAndTheSavedFileHoldsIt) {
    struct Case {
        const char* control;
        QVariant pickValue;  // a drop-down's entry; none for a switch, which is flipped
        const char* key;
        QJsonValue saved;
    };
    const Case cases[] = {
        {"languageBox", QStringLiteral("en"), "language", QStringLiteral("en")},
        {"frameRateBox", 15, "frameRate", 15},
        {"engineBox", QStringLiteral("webrtc"), "videoEngine", QStringLiteral("webrtc")},
        {"codecBox", QStringLiteral("VP9"), "videoCodec", QStringLiteral("VP9")},
        {"viewOnlySwitch", {}, "viewOnly", true},
        {"clipboardSwitch", {}, "clipboardSync", false},
        {"autoAcceptSwitch", {}, "autoAccept", true},
        {"matrixSwitch", {}, "matrixIntro", false},
        {"remoteCursorSwitch", {}, "showRemoteCursor", true},
        {"autostartSwitch", {}, "autostart", true},
        {"askCloseSwitch", {}, "askOnClose", false},
        {"toTraySwitch", {}, "closeToTray", false},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        if (c.pickValue.isValid()) {
            auto* box = child<QComboBox>(c.control);
            ASSERT_NE(box, nullptr);
            pick(box, c.pickValue);
            EXPECT_EQ(box->currentData(), c.pickValue);
        } else {
            auto* toggle = child<ToggleSwitch>(c.control);
            ASSERT_NE(toggle, nullptr);
            const bool before = toggle->isChecked();
            toggle->click();
            EXPECT_NE(toggle->isChecked(), before);
        }
        // The save may land after the change, so the check polls. On failure, the whole saved file
        // is printed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return savedFile().value(QLatin1String(c.key)) == c.saved; },
                                    kWaitMs))
            << QJsonDocument(savedFile()).toJson().toStdString();
    }
    // The start-up entry itself was written, not only the setting.
    EXPECT_TRUE(QFile::exists(config_.path() + QStringLiteral("/autostart/corvane.desktop")));
}

// XDG_CONFIG_HOME points at a regular file, so no autostart entry can be created. Even so, the
// switch stays on and autostart true is saved.
TEST_F(SettingsPageTest, AutostartThatCannotBeWrittenLeavesTheSwitchOnAndIsSaved) {
    // A plain file where the configuration folder should be: no entry can be made.
    const QString blocked = config_.filePath(QStringLiteral("not-a-folder"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_CONFIG_HOME", blocked.toUtf8());
    open();
    auto* toggle = child<ToggleSwitch>("autostartSwitch");
    toggle->click();
    EXPECT_TRUE(QTest::qWaitFor([this] { return savedFile().value("autostart") == true; }, kWaitMs));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(settings_->autostart.get());
}

// Every keystroke stores the trimmed text at once, and a fresh AppSettings reading the same folder
// sees it. After the keystrokes " s", the stored value is "s".
TEST_F(SettingsPageTest, AccessPasswordIsSavedTrimmedAtEveryKeystrokeWithoutRedraw) {
    settings_->accessPassword.set(QStringLiteral("old"));
    open();
    auto* field = child<QLineEdit>("passwordField");
    EXPECT_EQ(field->text(), QStringLiteral("old"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    field->clear();
    const QString typed = QStringLiteral(" s3 cret ");
    for (qsizetype i = 0; i < typed.size(); ++i) {
        QTest::keyClick(field, typed[i].toLatin1());
        const QString expected = typed.left(i + 1).trimmed();
        EXPECT_EQ(settings_->accessPassword.get(), expected);
        AppSettings reread(data_.path());
        reread.load();
        EXPECT_EQ(reread.accessPassword.get(), expected) << "after keystroke " << i;
    }
    // What was typed stays in the field, blanks included.
    EXPECT_EQ(field->text(), typed);
}

// The monitor row stays hidden with no monitors action at all and with a list of only one monitor.
TEST_F(SettingsPageTest, MonitorRowOnlyWithTwoMonitorsOrMore) {
    open();
    EXPECT_TRUE(page_->monitorRow()->isHidden()) << "no monitor list at all";
    page_.reset();
    actions_.monitors = oneMonitor;
    open();
    EXPECT_TRUE(page_->monitorRow()->isHidden()) << "one monitor";
}

// The stored index 5 is beyond the three monitors. The box shows the last entry, index 2, but the
// setting keeps 5, even through a redraw caused by another change, until the user picks.
TEST_F(SettingsPageTest, StoredMonitorIndexIsShownLimitedAndKeptUntilPicked) {
    settings_->monitorIndex.set(5);
    actions_.monitors = threeMonitors;
    open();
    // The monitor list comes from a coroutine, so the row can appear only after it answers.
    ASSERT_TRUE(QTest::qWaitFor([this] { return page_->monitorRow()->isVisible(); }, kWaitMs));
    auto* box = child<QComboBox>("monitorBox");
    ASSERT_EQ(box->count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(box->itemData(i).toInt(), i);
    }
    EXPECT_EQ(box->itemText(0), QStringLiteral("1: 1920x1080 (основной)"));
    EXPECT_EQ(box->currentIndex(), 2);
    // Another change redraws the screen and saves: the index stays 5.
    child<ToggleSwitch>("viewOnlySwitch")->click();
    EXPECT_EQ(box->currentIndex(), 2);
    EXPECT_EQ(settings_->monitorIndex.get(), 5);
    EXPECT_EQ(savedFile().value("monitorIndex"), 5);

    pick(box, 1);
    EXPECT_EQ(settings_->monitorIndex.get(), 1);
    EXPECT_EQ(savedFile().value("monitorIndex"), 1);
}

TEST_F(SettingsPageTest, FrameRateIsShownLimitedToFiveToThirty) {
    struct Case {
        int stored;
        const char* shown;
    };
    // Stored values outside 5 to 30 are shown clamped: 1 shows "5" and 45 shows "30". A value
    // within range, such as 12, is shown as it is.
    const Case cases[] = {{1, "5"}, {5, "5"}, {12, "12"}, {20, "20"}, {45, "30"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings_->frameRate.set(c.stored);
        open();
        auto* box = child<QComboBox>("frameRateBox");
        EXPECT_EQ(box->currentText(), QLatin1String(c.shown));
        // Showing a clamped value never writes it back to the setting.
        EXPECT_EQ(settings_->frameRate.get(), c.stored) << "showing changes nothing";
        for (const int offered : SettingsPage::kFrameRates) {
            EXPECT_GE(box->findData(offered), 0) << offered;
        }
    }
    // Picking an offered entry drops the limited one.
    pick(child<QComboBox>("frameRateBox"), 25);
    // This pick follows the last case, where 45 was stored. After 25 is picked, the box holds five
    // entries.
    EXPECT_EQ(settings_->frameRate.get(), 25);
    EXPECT_EQ(child<QComboBox>("frameRateBox")->count(), 5);
}

// The dialog is first declined, then confirmed. The reset runs and its notice appears only on
// confirm, and the dialog must be gone before the next round.
TEST_F(SettingsPageTest, ResetAsksFirstAndTellsWhenDone) {
    open();
    auto* reset = child<QPushButton>("resetButton");
    for (const bool confirm : {false, true}) {
        reset->click();
        ResetIdDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (dialog = page_->findChild<ResetIdDialog*>()) != nullptr; }, kWaitMs));
        confirm ? dialog->accept() : dialog->reject();
        // qWait(0) processes pending events, so the dialog's result handling runs before the
        // checks.
        QTest::qWait(0);
        EXPECT_EQ(resets_, confirm ? 1 : 0);
        EXPECT_EQ(noticeText(), confirm ? corvane::tr(QStringLiteral("reset_id_done")) : QString());
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return page_->findChild<ResetIdDialog*>() == nullptr; }, kWaitMs));
    }
}

// Blank text of spaces, a newline and a tab sends nothing and shows no notice. Otherwise the
// trimmed message is sent with the chosen kind, and the notice tells whether the action accepted
// it.
TEST_F(SettingsPageTest, FeedbackSendsTheTrimmedMessageAndNothingWhenBlank) {
    struct Case {
        QString kind;
        QString typed;
        bool accepted;
        bool sent;
        QString notice;
    };
    const Case cases[] = {
        {QStringLiteral("bug"), QStringLiteral("  \n\t "), true, false, QString()},
        {QStringLiteral("idea"), QStringLiteral("  dark mode\n"), true, true,
         corvane::tr(QStringLiteral("fb_sent"))},
        {QStringLiteral("bug"), QStringLiteral("crash"), false, true,
         corvane::tr(QStringLiteral("fb_failed"))},
    };
    open();
    auto* row = child<SettingsRow>("feedbackRow");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        feedback_.clear();
        feedbackAccepted_ = c.accepted;
        // Clicking the row's centre opens the dialog, whose kind starts at "bug" every time.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        FeedbackDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (dialog = page_->findChild<FeedbackDialog*>()) != nullptr; }, kWaitMs));
        EXPECT_EQ(dialog->kind(), QStringLiteral("bug")) << "starts at bug";
        dialog->kindBox()->setCurrentIndex(dialog->kindBox()->findData(c.kind));
        dialog->messageField()->setPlainText(c.typed);
        dialog->accept();
        QTest::qWait(0);
        if (c.sent) {
            ASSERT_EQ(feedback_.size(), 1);
            EXPECT_EQ(feedback_[0].first, c.kind);
            EXPECT_EQ(feedback_[0].second, c.typed.trimmed());
        } else {
            EXPECT_TRUE(feedback_.isEmpty());
        }
        EXPECT_EQ(noticeText(), c.notice);
        // Hiding the notice makes the next case's noticeText reflect only its own outcome.
        page_->findChild<QLabel*>(QStringLiteral("notice"))->hide();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return page_->findChild<FeedbackDialog*>() == nullptr; }, kWaitMs));
    }
}

// The Linux texts are shown on the page, and no language's version of them names Windows or
// DirectX.
TEST_F(SettingsPageTest, OutsideWindowsNoRowNamesAWindowsFacility) {
    open();
    QStringList shown;
    for (QLabel* label : page_->findChildren<QLabel*>()) {
        shown << label->text();
    }
    EXPECT_TRUE(shown.contains(corvane::tr(QStringLiteral("set_autostart_linux"))));
    EXPECT_TRUE(shown.contains(corvane::tr(QStringLiteral("set_engine_sub_linux"))));
    EXPECT_EQ(child<QComboBox>("engineBox")->itemText(0),
              corvane::tr(QStringLiteral("engine_native_linux")));
    for (const i18n::LanguageTexts* language : i18n::languages()) {
        const QString code = QString::fromLatin1(language->code);
        for (const char* key : {"set_autostart_linux", "set_autostart_sub_linux",
                                "set_engine_sub_linux", "engine_native_linux"}) {
            const QString text = i18n::translate(code, QLatin1String(key));
            EXPECT_FALSE(text.contains(QStringLiteral("Windows"))) << language->code << " " << key;
            EXPECT_FALSE(text.contains(QStringLiteral("DirectX"))) << language->code << " " << key;
        }
    }
}

}  // namespace
}  // namespace corvane
