// An input sink for the worker's injector that keeps every record it was
// given and can be told to fail like SendInput.
#pragma once

#include "service/input_sink.h"
#include "tests/support/native_input_builders.h"

#include <mutex>
#include <utility>
#include <vector>

namespace corvane::test {

class RecordingInputSink final : public InputSink {
public:
    Result send(const NativeInput& record) override {
        std::lock_guard lock(mutex);
        records.push_back(record);
        return failWith == 0 ? Result{} : Result{false, failWith};
    }
    void secureAttention() override {
        std::lock_guard lock(mutex);
        ++sasCount;
    }
    std::vector<NativeInput> take() {
        std::lock_guard lock(mutex);
        return std::exchange(records, {});
    }

    std::mutex mutex;
    std::vector<NativeInput> records;
    int sasCount = 0;
    unsigned long failWith = 0;
};

}  // namespace corvane::test
