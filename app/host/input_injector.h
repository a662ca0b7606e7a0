// The host's end of the controller's input: every received input record is
// either forwarded unchanged to the host service (through the video plug-in)
// or parsed and injected here as Windows input records. One per peer
// session, owned by it; UI thread only.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/input_sink/held_inputs.h"
#include "platform/input_sink/input_event_decoder.h"
#include "platform/input_sink/native_input.h"

namespace corvane {

// What the injector needs from its surroundings; empty members get defaults.
struct InputInjectorEnvironment {
    // Hands one record's text to the host service; `done` receives whether it
    // was accepted, now or later. Defaults to the plug-in's "input.send" route.
    std::function<void(const QString& text, std::function<void(bool accepted)> done)> sendToService = {};
    // Defaults to the application log.
    std::function<void(const QString&)> log = {};
    // Milliseconds since the Unix epoch; defaults to the system clock.
    std::function<qint64()> nowMs = {};
};

class InputInjector {
public:
    using Environment = InputInjectorEnvironment;

    explicit InputInjector(std::unique_ptr<NativeInputSink> sink, Environment environment = {});
    // The session is over: whatever the partner still holds is let go.
    ~InputInjector();
    InputInjector(const InputInjector&) = delete;
    InputInjector& operator=(const InputInjector&) = delete;

    // Injection into this desktop session with the OS's sink.
    static std::unique_ptr<InputInjector> forThisDesktop();

    // True while records go to the host service instead of being injected here.
    bool viaService = false;

    // Takes the text of one received record. Never fails for the caller:
    // unknown kinds are ignored, malformed and out-of-range records dropped
    // (the first of each kind per session is logged), as is a key press while
    // HeldInputs::kMaxHeldKeys keys are already down.
    void handle(const QString& text);

    static constexpr qint64 kWarningIntervalMs = 2000;

private:
    void _forward(const QString& text);
    void _sas();

    std::unique_ptr<NativeInputSink> sink_;
    Environment env_;
    InputEventDecoder decoder_;
    HeldInputs held_;
    bool heldKeysNoted_ = false;
    // Shared with pending service answers, which may outlive this object.
    std::shared_ptr<qint64> lastWarningMs_ = std::make_shared<qint64>(0);
    bool sasUnsupportedLogged_ = false;
};

}  // namespace corvane
