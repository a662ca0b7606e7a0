// An input sink that keeps what it was given, for checking injected records.
#pragma once

#include <vector>

#include "platform/input_sink/native_input.h"
#include "tests/support/native_input_builders.h"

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
