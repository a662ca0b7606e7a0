// The home screen's dialogs and the session screen it opens.
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QToolButton>

#include "app/core/i18n.h"
#include "app/corvane_video/corvane_video.h"
#include "app/screens/account_dialog.h"
#include "app/screens/admission_dialogs.h"
#include "app/screens/controller_screen.h"
#include "app/screens/dialog_await.h"
#include "app/screens/file_manager_page.h"
#include "app/screens/home_dialogs.h"
#include "app/screens/home_page.h"
#include "app/screens/matrix_intro.h"
#include "app/screens/page_stack.h"
#include "app/screens/session_page.h"
#include "app/screens/settings_page.h"

namespace corvane {

namespace {

// The settings screen's actions run through the home screen only while it
// is there.
QCoro::Task<> resetIdThrough(QPointer<HomePage> home) {
    // When the home screen is gone, the task ends at once without resetting anything.
    if (home) {
        co_await home->state()._resetId();
    }
}

// With no home screen left, nothing is sent and the settings screen receives false, the same
// result a failed send would give.
QCoro::Task<bool> feedbackThrough(QPointer<HomePage> home, QString kind, QString message) {
    if (!home) {
        co_return false;
    }
    co_return co_await home->state().auth().sendFeedback(kind, message);
}

}  // namespace

// Brings the top-level window to the front before the consent question, then yields the dialog's
// answer.
QCoro::Task<bool> HomePage::askConsent(QString from) {
    // The question must be seen also when the window waits in the tray.
    if (QWidget* top = window(); top != nullptr && top->isWindow()) {
        top->show();
        top->raise();
        top->activateWindow();
    }
    co_return co_await ConsentDialog::ask(from, this);
}

QCoro::Task<std::optional<PasswordAnswer>> HomePage::askPassword() {
    co_return co_await PasswordDialog::ask(this);
}

QCoro::Task<std::optional<QString>> HomePage::pickFile() {
    // The QPointer turns null if the dialog is destroyed during the wait, for example together
    // with this page.
    QPointer<QFileDialog> dialog = new QFileDialog(this);
    // Only one existing file can be chosen, so first() below is the whole answer.
    dialog->setFileMode(QFileDialog::ExistingFile);
    const std::optional<int> result = co_await answerOf(dialog);
    if (!dialog) {
        co_return std::nullopt;
    }
    // deleteLater only schedules the deletion for the event loop, so selectedFiles() below still
    // reads a live dialog.
    dialog->deleteLater();
    if (result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        co_return std::nullopt;
    }
    co_return dialog->selectedFiles().first();
}

// Does nothing without a state or a controller session. Otherwise it builds the controller page
// with three callbacks: leave, send a file and open the file manager. Each callback holds a
// QPointer to this page and returns early once the page is gone.
void HomePage::openSessionScreen(bool intro) {
    RtcSession* session = state_ ? state_->controllerSession() : nullptr;
    if (session == nullptr) {
        return;
    }
    // Copied now, so the leave callback ends the session with this partner even if it runs much
    // later.
    const QString peer = session->partnerId();
    QPointer<HomePage> self(this);
    SessionPage* page = controller_screen::make(
        *session,
        [self, peer] {
            if (!self) {
                return;
            }
            // The user leaves: the page goes first, then the session.
            self->pages_.pop(self->sessionPage_);
            // Clearing it here stops remoteStreamArrived from drawing into the popped page.
            self->sessionPage_ = nullptr;
            self->state_->sessionScreenClosed();
            self->state_->endSession(peer);
        },
        [self] {
            if (self) {
                // The task is started and its result is dropped on purpose; the file is picked and
                // sent on its own.
                static_cast<void>(self->state_->_pickAndSendFile());
            }
        },
        [self, session = QPointer<RtcSession>(session), peer] {
            if (!self || !session) {
                return;
            }
            auto* files = new FileManagerPage(*session, peer);
            // Using self as the context drops the connection if the home page goes, so the pop
            // never runs on a dead stack owner.
            QObject::connect(files, &FileManagerPage::closeRequested, self, [self, files] {
                if (self) {
                    self->pages_.pop(files);
                }
            });
            self->pages_.push(files);
        });
    // Shows the stream that exists now; streams that arrive later come in through
    // remoteStreamArrived. state_ is non-null here because session came from it.
    controller_screen::showStream(*page, state_->controllerStream());
    sessionPage_ = page;
    pages_.push(page);
    // The cover is parented to the page, so it is deleted with it. Its first callback reports the
    // video as ready only while the page is alive, and its second callback gives the page focus.
    if (intro) {
        QPointer<SessionPage> shown(page);
        auto* cover = new MatrixIntro([shown] { return shown && shown->videoReady(); },
                                      [shown] {
                                          if (shown) {
                                              shown->setFocus();
                                          }
                                      },
                                      page);
        cover->show();
    }
}

void HomePage::closeSessionScreen() {
    // Cleared before popping so that no stream is sent to the page while the stack unwinds to its
    // first page.
    sessionPage_ = nullptr;
    pages_.popToFirst();
}

void HomePage::remoteStreamArrived(rtc::MediaStream* stream) {
    // A stream that arrives while no session page is shown is not displayed.
    if (sessionPage_) {
        controller_screen::showStream(*sessionPage_, stream);
    }
}

void HomePage::_openSettings() {
    QPointer<HomePage> self(this);
    SettingsActions actions;
    // Both actions go through the helpers with a QPointer, so they are harmless once the home
    // screen is gone; the monitor list needs no home screen.
    actions.resetId = [self] { return resetIdThrough(self); };
    actions.sendFeedback = [self](QString kind, QString message) {
        return feedbackThrough(self, std::move(kind), std::move(message));
    };
    actions.monitors = [] { return CorvaneVideo::monitors(); };
    auto* page = new SettingsPage(settings_, std::move(actions));
    // The captured page pointer tells pages_ which page to pop when settings asks to close.
    connect(page, &SettingsPage::closeRequested, this, [this, page] { pages_.pop(page); });
    pages_.push(page);
}

// Builds a fresh menu each time and shows it just below the account button. exec runs its own
// loop, so the stack-held menu lives until a choice is made. Signed out, it offers login and
// register; signed in, it shows the email as a disabled bold entry followed by logout.
void HomePage::_showAccountMenu() {
    QMenu menu(this);
    const AuthService& auth = state_->auth();
    if (!auth.signedIn()) {
        menu.addAction(corvane::tr(QStringLiteral("login")), this,
                       [this] { static_cast<void>(_accountDialog(false)); });
        menu.addAction(corvane::tr(QStringLiteral("register")), this,
                       [this] { static_cast<void>(_accountDialog(true)); });
    } else {
        QAction* email = menu.addAction(auth.email().value_or(QString()));
        QFont bold = email->font();
        bold.setBold(true);
        email->setFont(bold);
        email->setEnabled(false);
        menu.addAction(corvane::tr(QStringLiteral("logout")), this,
                       [this] { static_cast<void>(state_->logout()); });
    }
    menu.exec(accountButton_->mapToGlobal(QPoint(0, accountButton_->height())));
}

QCoro::Task<> HomePage::_accountDialog(bool registration) {
    QPointer<HomePage> self(this);
    HomeState* state = state_.get();
    // The dialog calls submit while it is open. It uses a raw state pointer, which is valid only
    // as long as this page still owns its state.
    AccountDialog::Submit submit = [state, registration](QString email, QString password) {
        return registration ? state->registerAccount(email, password)
                            : state->login(email, password);
    };
    QPointer<AccountDialog> dialog = new AccountDialog(
        registration ? AccountDialog::Mode::registration : AccountDialog::Mode::login,
        state->auth().email().value_or(QString()), std::move(submit), this);
    const std::optional<int> result = co_await answerOf(dialog);
    // Both pointers may have gone null during the wait; past this check the page and the dialog
    // are live.
    if (!self || !dialog) {
        co_return;
    }
    const QString email = dialog->emailField()->text().trimmed();
    dialog->deleteLater();
    if (result != QDialog::Accepted) {
        co_return;
    }
    // Registration only reports that the request was sent; there is no login step.
    if (registration) {
        showNotice(corvane::tr(QStringLiteral("register_sent")));
        co_return;
    }
    co_await state_->afterLogin();
    // Checked again because afterLogin is a second suspension point, and the page may have been
    // destroyed during it.
    if (self) {
        showNotice(corvane::tr(QStringLiteral("logged_in_as"), {{QStringLiteral("email"), email}}));
    }
}

QCoro::Task<> HomePage::_addHost() {
    QPointer<HomePage> self(this);
    // The dialog is prefilled with the trimmed contents of the peer field, so a typed ID can be
    // saved directly.
    QPointer<AddHostDialog> dialog = new AddHostDialog(peerField_->text().trimmed(), this);
    const std::optional<int> result = co_await answerOf(dialog);
    if (!self || !dialog) {
        co_return;
    }
    dialog->deleteLater();
    // An accepted dialog with an empty ID adds nothing.
    if (result == QDialog::Accepted && !dialog->id().isEmpty()) {
        co_await state_->addToBook(dialog->name(), dialog->id());
    }
}

// entry is taken by value, so it stays valid across the await even if the book changes.
QCoro::Task<> HomePage::_removeHost(SavedHost entry) {
    QPointer<HomePage> self(this);
    QPointer<RemoveHostDialog> dialog = new RemoveHostDialog(entry.name, entry.id, this);
    const std::optional<int> result = co_await answerOf(dialog);
    if (!self || !dialog) {
        co_return;
    }
    dialog->deleteLater();
    if (result == QDialog::Accepted) {
        co_await state_->removeFromBook(entry);
    }
}

QCoro::Task<> HomePage::_about() {
    QPointer<HomePage> self(this);
    // The check button starts a manual update check while the dialog is open; about_ lets that
    // check close the dialog.
    about_ = new AboutDialog(this);
    connect(about_->checkButton(), &QPushButton::clicked, this,
            [this] { static_cast<void>(_checkUpdateManual()); });
    QPointer<AboutDialog> dialog = about_;
    co_await answerOf(dialog);
    if (dialog) {
        dialog->deleteLater();
    }
}

// A nullopt result produces the "up to date" notice. Otherwise the About dialog is closed and the
// notice shows the "version" field, which reads as an empty string if that field is missing.
QCoro::Task<> HomePage::_checkUpdateManual() {
    QPointer<HomePage> self(this);
    const std::optional<QJsonObject> found = co_await state_->_checkUpdateManual();
    if (!self) {
        co_return;
    }
    if (!found) {
        showNotice(corvane::tr(QStringLiteral("up_to_date")));
        co_return;
    }
    if (about_) {
        about_->accept();
    }
    showNotice(corvane::tr(QStringLiteral("update_available"),
                           {{QStringLiteral("ver"), found->value(QStringLiteral("version")).toString()}}));
}

QCoro::Task<> HomePage::_doUpdate() {
    const std::optional<QJsonObject>& info = state_->updateInfo();
    // Without stored update info that has a string "url", there is nothing to download and the
    // task ends.
    if (!info || !info->value(QStringLiteral("url")).isString()) {
        co_return;
    }
    QPointer<HomePage> self(this);
    QPointer<UpdateProgressDialog> dialog = new UpdateProgressDialog(this);
    // open() shows the dialog and returns at once, so the download can report progress into it.
    dialog->open();
    const QString error = co_await state_->_doUpdate([dialog](double fraction) {
        // Progress that arrives after the dialog is gone is ignored.
        if (dialog) {
            dialog->setProgress(fraction);
        }
    });
    // A successful run ends the application; only a failure comes back here.
    if (self && dialog && !error.isEmpty()) {
        dialog->hide();
        dialog->deleteLater();
    }
}

}  // namespace corvane
