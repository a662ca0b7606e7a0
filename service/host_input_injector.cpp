/*
 * Decodes the controller's input records and tracks held keys and buttons. It passes the resulting
 * native records to the input sink, logging refusals once per session and send failures at most
 * once a second.
 */
#include "service/host_input_injector.h"

#include "service/service_log.h"

#include <string>
#include <utility>

namespace corvane {

// The decoder's own complaints go to the service log as they are.
HostInputInjector::HostInputInjector(InputSink& sink, ServiceLog& log)
    : sink_(sink), log_(log), decoder_([&log](const std::string& line) { log.write("%s", line.c_str()); }) {}

void HostInputInjector::apply(std::string_view text) {
    const std::optional<InputEvent> event = decoder_.decode(text);
    if (!event) {
        return;
    }
    // Secure attention goes straight to the sink and is not tracked as held.
    if (event->kind == InputEvent::Kind::SecureAttention) {
        sink_.secureAttention();
        return;
    }
    // note() refuses a press once kMaxHeldKeys are down; only the first such refusal per session
    // is logged, until newSession resets the flag.
    if (!held_.note(*event)) {
        if (!std::exchange(heldKeysNoted_, true)) {
            log_.write("Ввод: нажатие отклонено: уже удерживается %d клавиш", int(HeldInputs::kMaxHeldKeys));
        }
        return;
    }
    // One event can yield several native records, each sent on its own.
    for (const NativeInput& record : nativeInputs(*event)) {
        _send(record);
    }
}

void HostInputInjector::releaseAll() {
    for (const NativeInput& record : held_.releaseAll()) {
        _send(record);
    }
}

void HostInputInjector::newSession() {
    decoder_.newSession();
    heldKeysNoted_ = false;
}

void HostInputInjector::_send(const NativeInput& record) {
    const InputSink::Result result = sink_.send(record);
    if (result.ok) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Rate limit: after a logged failure, further ones within 1000 ms are dropped, e.g. failures
    // at 0, 400 and 1100 ms log only the first and third.
    if (failureLogged_ && now - lastFailureLine_ < std::chrono::milliseconds(1000)) {
        return;
    }
    failureLogged_ = true;
    lastFailureLine_ = now;
    // For records other than keyboard ones, the vk column shows dx truncated to 16 bits.
    const uint16_t vkField = record.type == NativeInput::Type::Keyboard ? record.vk : uint16_t(record.dx);
    log_.write("SendInput failed: type=%lu flags=%lu vk=%u error=%lu", static_cast<unsigned long>(record.type),
               static_cast<unsigned long>(record.flags), unsigned(vkField), result.error);
}

}  // namespace corvane
