// What the home screen's state asks of its drawing: redraws, notices,
// dialogs, the peer-ID field and the session screen. The widget implements
// it; tests put a recorder in its place.
#pragma once

#include <QString>
#include <QCoroTask>
#include <optional>

#include "app/session/admission_ports.h"

namespace corvane {

namespace rtc {
class MediaStream;
}

class HomeView {
public:
    virtual ~HomeView() = default;

    virtual void redraw() = 0;
    virtual void showNotice(const QString& text) = 0;
    // The signaling connection dropped: the log panel opens so the user sees why.
    virtual void showLogPanel() = 0;

    virtual QString peerFieldText() const = 0;
    virtual void setPeerFieldText(const QString& text) = 0;

    // The consent dialog for `from`: true for "allow".
    virtual QCoro::Task<bool> askConsent(QString from) = 0;
    // The password dialog; none when cancelled.
    virtual QCoro::Task<std::optional<PasswordAnswer>> askPassword() = 0;
    // The platform's file chooser for one file; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFile() = 0;

    // The session screen of the controller session (once per session).
    virtual void openSessionScreen(bool intro) = 0;
    // Back to the home screen: the controller session ended.
    virtual void closeSessionScreen() = 0;
    // The controller session's remote picture arrived (may come before or
    // after the session screen opens).
    virtual void remoteStreamArrived(rtc::MediaStream* stream) = 0;
};

}  // namespace corvane
