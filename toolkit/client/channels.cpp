/*
 * Builds method and event channels on BinaryMessenger. Each incoming message is decoded with the
 * standard codec into a MethodCall and answered through a MethodResult that wraps the message's
 * Responder. MethodResult answers at most once: success and error encode and send, then drop the
 * Responder, and notImplemented only drops it, so the Responder's destructor sends the empty
 * answer. EventChannel serves "listen" and "cancel" calls; onListen receives an EventSink that
 * sends events as plain messages on the same channel name. Both channel types clear their handler
 * when destroyed.
 */
#include "toolkit/corvane_plugin.h"

namespace corvane::toolkit {

void MethodResult::success(const EncodableValue& result) {
    if (responder_) {
        responder_->send(encodeSuccess(result));
        // Resetting makes any later success, error or notImplemented do nothing.
        responder_.reset();
    }
}

void MethodResult::error(const std::string& code, const std::string& message, const EncodableValue& details) {
    if (responder_) {
        responder_->send(encodeError(code, message, details));
        responder_.reset();
    }
}

// Destroying the Responder sends its empty answer.
void MethodResult::notImplemented() { responder_.reset(); }

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

// Removing the handler destroys the lambda, so no call arrives after the channel is gone.
MethodChannel::~MethodChannel() { messenger_.setHandler(name_, {}); }

void MethodChannel::setMethodCallHandler(Handler handler) {
    if (!handler) {
        messenger_.setHandler(name_, {});
        return;
    }
    messenger_.setHandler(name_, [handler = std::move(handler)](std::span<const uint8_t> bytes, Responder responder) {
        MethodResult result(std::move(responder));
        const Decoded<MethodCall> call = decodeMethodCall(bytes);
        if (!call.value) {
            result.error("codec", call.error);
            return;
        }
        // The handler owns the result now; if it drops it unanswered, the empty not-implemented
        // answer goes out.
        handler(*call.value, std::move(result));
    });
}

// Sent without a Reply, so no answer is expected for an event.
void EventSink::success(const EncodableValue& event) { messenger_.send(channel_, encodeSuccess(event)); }

void EventSink::error(const std::string& code, const std::string& message, const EncodableValue& details) {
    messenger_.send(channel_, encodeError(code, message, details));
}

// An empty payload marks the end of the stream.
void EventSink::endOfStream() { messenger_.send(channel_, {}); }

EventChannel::EventChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

EventChannel::~EventChannel() { messenger_.setHandler(name_, {}); }

void EventChannel::setStreamHandler(StreamHandler handler) {
    messenger_.setHandler(name_, [this, handler = std::move(handler)](std::span<const uint8_t> bytes,
                                                                       Responder responder) {
        MethodResult result(std::move(responder));
        const Decoded<MethodCall> call = decodeMethodCall(bytes);
        if (!call.value) {
            result.error("codec", call.error);
        } else if (call.value->method == "listen") {
            if (handler.onListen) {
                // The sink holds a reference to messenger_, so it must not outlive the messenger.
                handler.onListen(call.value->arguments, std::make_unique<EventSink>(messenger_, name_));
            }
            // "listen" and "cancel" are answered with success even when the matching callback is
            // empty.
            result.success();
        } else if (call.value->method == "cancel") {
            if (handler.onCancel) {
                handler.onCancel(call.value->arguments);
            }
            result.success();
        } else {
            result.notImplemented();
        }
    });
}

}  // namespace corvane::toolkit
