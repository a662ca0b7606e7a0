/*
 * Forwards the session's signaling calls to the SignalingClient and its input calls to an owned
 * InputInjector, whose viaService field holds the flag.
 */
#include "app/session/session_links.h"

#include "app/directory/signaling_client.h"
#include "app/host/input_injector.h"

namespace corvane {

void ClientSignaling::sendSignal(const QString& to, const QJsonObject& data) { client_.sendSignal(to, data); }

void ClientSignaling::sendBye(const QString& to) { client_.bye(to); }

InjectorInput::InjectorInput(std::unique_ptr<InputInjector> injector) : injector_(std::move(injector)) {}

// Defined here, where InputInjector is a complete type, as destroying the unique_ptr requires.
InjectorInput::~InjectorInput() = default;

void InjectorInput::handle(const QString& text) { injector_->handle(text); }

void InjectorInput::setViaService(bool viaService) { injector_->viaService = viaService; }

bool InjectorInput::viaService() const { return injector_->viaService; }

std::unique_ptr<SessionInput> InjectorInput::forThisDesktop() {
    return std::make_unique<InjectorInput>(InputInjector::forThisDesktop());
}

}  // namespace corvane
