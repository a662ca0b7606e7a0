// An input sink that keeps what it was given, for checking injected records.
#pragma once

#include <vector>

#include "platform/input_sink/native_input.h"

namespace corvane::test {

class RecordingSink final : public NativeInputSink {
public:
    struct Log {
        std::vector<NativeInput> records;
        int secureAttentions = 0;
    };

    RecordingSink(Log& log, bool hasSecureAttention) : log_(log), hasSecureAttention_(hasSecureAttention) {}

    void send(const NativeInput& input) override { log_.records.push_back(input); }
    bool secureAttention() override {
        ++log_.secureAttentions;
        return hasSecureAttention_;
    }

private:
    Log& log_;
    bool hasSecureAttention_;
};

inline NativeInput mouse(int32_t dx, int32_t dy, uint32_t flags, int32_t mouseData = 0) {
    NativeInput input;
    input.dx = dx;
    input.dy = dy;
    input.flags = flags;
    input.mouseData = mouseData;
    return input;
}

inline NativeInput key(uint16_t vk, uint16_t scan, uint32_t flags) {
    NativeInput input;
    input.type = NativeInput::Type::Keyboard;
    input.vk = vk;
    input.scan = scan;
    input.flags = flags;
    return input;
}

}  // namespace corvane::test
