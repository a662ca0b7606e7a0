// The home screen (`HomePage`): server status, this installation's ID and
// session password, the running sessions, the peer-ID field with the
// connect button, the address book and the log. Its state lives in a
// HomeState, which it creates and starts and, when it goes, hands over to
// shut down on its own. UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/home/home_state.h"
#include "app/home/home_view.h"
#include "app/screens/home_dialogs.h"
#include "app/screens/session_page.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class AddressBookView;
class HomeLogPanel;
class Notice;
class PageStack;
class SpinnerRing;

// HomePage is both the widget and the HomeView that its HomeState works through. The state_
// pointer, the pages_ stack and the widget pointers below are what those overrides read and
// change, so the state never touches the widgets directly.
class HomePage : public QWidget, public HomeView {
    Q_OBJECT

public:
    // settings and pages are stored as references in settings_ and pages_, so both must outlive
    // the page.
    HomePage(AppSettings& settings, PageStack& pages, HomeConfig config = {},
             QWidget* parent = nullptr);
    ~HomePage() override;

    // Dereferences state_ without a check, so it may only be called while state_ holds an object;
    // openSessionScreen tests the same pointer before using it.
    HomeState& state() { return *state_; }
    bool logPanelShown() const { return logShown_; }
    void setLogPanelShown(bool shown);
    // Because sessionPage_ is a QPointer, this returns null once the session page has been
    // deleted, and also after closeSessionScreen or the leave callback clears it.
    SessionPage* sessionPage() const { return sessionPage_; }
    AddressBookView* addressBook() const { return book_; }
    HomeLogPanel* logPanel() const { return logPanel_; }

    // HomeView
    void redraw() override;
    void showNotice(const QString& text) override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // HomeView
    void showLogPanel() override { setLogPanelShown(true); }
    QString peerFieldText() const override;
    void setPeerFieldText(const QString& text) override;
    // These dialog methods are coroutines that finish when the user answers. A nullopt result
    // means no answer could be read, either because the dialog was cancelled or because it is
    // gone.
    QCoro::Task<bool> askConsent(QString from) override;
    QCoro::Task<std::optional<PasswordAnswer>> askPassword() override;
    QCoro::Task<std::optional<QString>> pickFile() override;
    void openSessionScreen(bool intro) override;
    void closeSessionScreen() override;
    void remoteStreamArrived(rtc::MediaStream* stream) override;

    QWidget* _buildTitleBar();
    QWidget* _buildIdCard();
    QWidget* _buildConnectBox();
    QWidget* _buildFooter();
    QWidget* _buildUpdateBanner();
    QFrame* _sessionCard(const QString& peer, bool controller);
    void _retranslate();
    void _redrawSessions();
    void _showAccountMenu();
    void _openSettings();
    QCoro::Task<> _accountDialog(bool registration);
    QCoro::Task<> _addHost();
    QCoro::Task<> _removeHost(SavedHost entry);
    QCoro::Task<> _about();
    QCoro::Task<> _checkUpdateManual();
    QCoro::Task<> _doUpdate();
    void _copyLog();
    void _placeFloating();

    AppSettings& settings_;
    PageStack& pages_;
    // The page owns the state through this pointer; openSessionScreen treats it as possibly empty.
    std::unique_ptr<HomeState> state_;
    bool logShown_ = false;
    // It is set when the session screen opens and cleared when it closes, so remoteStreamArrived
    // feeds only a live page.
    QPointer<SessionPage> sessionPage_;
    // Kept so that a manual update check that finds a release can close the About dialog.
    QPointer<AboutDialog> about_;

    QToolButton* accountButton_ = nullptr;
    QToolButton* aboutButton_ = nullptr;
    QToolButton* settingsButton_ = nullptr;
    QToolButton* logButton_ = nullptr;
    QLabel* statusDot_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* myIdTitle_ = nullptr;
    QLabel* myId_ = nullptr;
    QToolButton* copyId_ = nullptr;
    QLabel* passwordTitle_ = nullptr;
    QLabel* password_ = nullptr;
    QToolButton* copyPassword_ = nullptr;
    // The layout that holds the session cards built by _sessionCard.
    QVBoxLayout* sessionCards_ = nullptr;
    QWidget* connectBox_ = nullptr;
    QLineEdit* peerField_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    SpinnerRing* spinner_ = nullptr;
    QLabel* connectIcon_ = nullptr;
    QLabel* connectText_ = nullptr;
    AddressBookView* book_ = nullptr;
    HomeLogPanel* logPanel_ = nullptr;
    QLabel* buildTime_ = nullptr;
    QWidget* updateBanner_ = nullptr;
    QLabel* updateText_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    Notice* notice_ = nullptr;
    // What the session cards show now.
    QStringList shownHostPeers_;
    std::optional<QString> shownController_;
    bool cardsDrawn_ = false;
};

}  // namespace corvane
