// An input sink that keeps what it was given, for checking injected records.
#pragma once

#include <ostream>
#include <vector>

#include "platform/input_sink/native_input.h"
#include "tests/support/native_input_builders.h"

namespace corvane {

// Records as tests print them when they differ.
inline void PrintTo(const NativeInput& in, std::ostream* os) {
    *os << "{type " << int(in.type) << " dx " << in.dx << " dy " << in.dy << " data " << in.mouseData
        << " flags 0x" << std::hex << in.flags << std::dec << " vk " << in.vk << " scan " << in.scan << "}";
}

}  // namespace corvane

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

}  // namespace corvane::test
