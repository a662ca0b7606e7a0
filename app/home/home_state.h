// The home screen's state (`_HomePageState`): owns the signaling client, the
// admission logic with its sessions, the log list, the account, the address
// book and the timers of presence queries and update checks. Its drawing is
// a HomeView, which may go before the state does (the state then finishes
// shutting down on its own). Main thread only.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/id_store.h"
#include "app/directory/address_book.h"
#include "app/directory/auth_service.h"
#include "app/directory/book_store.h"
#include "app/directory/device_key_store.h"
#include "app/directory/server_config.h"
#include "app/directory/signaling_client.h"
#include "app/directory/update_service.h"
#include "app/home/home_view.h"
#include "app/home/rtc_session_factory.h"
#include "app/session/admission.h"
#include "webrtc/media_stream.h"

namespace corvane {

class AppSettings;

// Where the state's servers and files are; the real ones by default.
struct HomeConfig {
    ServerConfig server = ServerConfig::fromEnvironment();
    QString dataDir;  // empty: the data folder
    QStringList launchArgs;
    // Tests put their own ICE list, input and loopback gathering here.
    RtcSessionEnvironment sessionEnvironment;
};

class HomeState : public QObject {
public:
    static constexpr int kMaxLogLines = 100;
    static constexpr int kPresenceIntervalMs = 6'000;
    static constexpr int kFirstUpdateCheckMs = 3'000;
    static constexpr int kUpdateIntervalMs = 300'000;

    HomeState(AppSettings& settings, HomeConfig config, HomeView& view);
    ~HomeState() override;

    // Start-up, in the fixed order of the home screen.
    void initState();
    // The view is going: nothing is drawn or shown any more.
    void detachView() { view_ = nullptr; }
    // Shut-down: timers, every session, the signaling client.
    QCoro::Task<> dispose();
    // Detaches the view and lets the state dispose of itself and be deleted.
    static void disposeLater(std::unique_ptr<HomeState> state);

    void _addLog(const QString& text);
    void _snack(const QString& text);

    // Admission, driven by the user.
    QCoro::Task<> _connect();
    QCoro::Task<> _connectTo(QString id);
    // Closes the session with that peer (controller or host).
    void endSession(const QString& peer);
    QCoro::Task<> _resetId();
    // The controller session when no peer is given.
    QCoro::Task<> _pickAndSendFile(std::optional<QString> peer = std::nullopt);

    // Address book, account and updates (home_actions.cpp).
    QCoro::Task<> addToBook(QString name, QString id);
    QCoro::Task<> removeFromBook(SavedHost entry);
    // None on success, else the error code of the account server.
    QCoro::Task<std::optional<QString>> login(QString email, QString password);
    QCoro::Task<std::optional<QString>> registerAccount(QString email, QString password);
    // After a sign-in: the local book moves into the account and is reloaded.
    QCoro::Task<> afterLogin();
    QCoro::Task<> logout();
    QCoro::Task<> _checkUpdate();
    // The found record (update info is then set), or none.
    QCoro::Task<std::optional<QJsonObject>> _checkUpdateManual();
    // Downloads and installs the update of update info; progress 0..1.
    // The error text of a failed run (update info is then cleared).
    QCoro::Task<QString> _doUpdate(std::function<void(double)> onProgress);
    void clearUpdateInfo();

    // What the drawing shows.
    const QStringList& logLines() const { return logLines_; }
    void clearLog();
    SignalState signalState() const { return signalState_; }
    const std::optional<QString>& myId() const { return myId_; }
    bool connecting() const { return admission_->connecting(); }
    QStringList hostPeers() const { return admission_->hostPeers(); }
    std::optional<QString> controllerPeer() const { return admission_->controllerPeer(); }
    RtcSession* controllerSession() const;
    RtcSession* sessionFor(const QString& peer) const;
    rtc::MediaStream* controllerStream() const { return controllerStream_; }
    const QList<SavedHost>& book() const { return book_->hosts(); }
    const QSet<QString>& online() const { return book_->online(); }
    const AuthService& auth() const { return *auth_; }
    AuthService& auth() { return *auth_; }
    const std::optional<QJsonObject>& updateInfo() const { return updateInfo_; }
    SignalingClient& signaling() { return *sig_; }
    Admission& admission() { return *admission_; }
    // The session screen was closed by the user.
    void sessionScreenClosed() { admission_->sessionScreenClosed(); }

private:
    void _redraw();
    void _onState(SignalState state);
    void _onRegistered(const QString& id);
    void _onRemoteStream(const QString& peer, rtc::MediaStream* stream);
    void _onNativeVideo(const QString& peer);
    AdmissionUi _admissionUi();
    QCoro::Task<> _startId();
    QCoro::Task<> _startAccount();

    AppSettings& settings_;
    HomeConfig config_;
    HomeView* view_;
    IdStore idStore_;
    DeviceKeyStore keyStore_;
    BookStore bookStore_;
    QStringList logLines_;
    SignalState signalState_ = SignalState::disconnected;
    std::optional<QString> myId_;
    std::optional<QJsonObject> updateInfo_;
    QPointer<rtc::MediaStream> controllerStream_;

    // Declared in the order they depend on each other: the signaling client
    // outlives the sessions that send through it.
    std::unique_ptr<SignalingClient> sig_;
    std::unique_ptr<AuthService> auth_;
    std::unique_ptr<AddressBook> book_;
    std::unique_ptr<UpdateService> update_;
    std::unique_ptr<RtcSessionFactory> sessions_;
    std::unique_ptr<Admission> admission_;
    QTimer presenceTimer_;
    QTimer updateTimer_;
    bool disposed_ = false;
};

}  // namespace corvane
