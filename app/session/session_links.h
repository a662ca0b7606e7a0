// The session's seams bound to the real components: its signaling goes
// through the SignalingClient, the partner's input to an InputInjector.
#pragma once

#include "app/session/session_input.h"
#include "app/session/session_signaling.h"

#include <memory>

namespace corvane {

class InputInjector;
class SignalingClient;

class ClientSignaling final : public SessionSignaling {
public:
    explicit ClientSignaling(SignalingClient& client) : client_(client) {}
    void sendSignal(const QString& to, const QJsonObject& data) override;
    void sendBye(const QString& to) override;

private:
    SignalingClient& client_;
};

class InjectorInput final : public SessionInput {
public:
    explicit InjectorInput(std::unique_ptr<InputInjector> injector);
    ~InjectorInput() override;
    void handle(const QString& text) override;
    void setViaService(bool viaService) override;
    bool viaService() const override;

    // Injection into this desktop session.
    static std::unique_ptr<SessionInput> forThisDesktop();

private:
    std::unique_ptr<InputInjector> injector_;
};

}  // namespace corvane
