// Media Foundation started for as long as this object lives (MFStartup, and
// MFShutdown only when the start succeeded). The encoder and the decoder each
// hold one, declared before their transforms so that it is released last.
#pragma once

namespace corvane {

class MfRuntime {
public:
    MfRuntime();
    ~MfRuntime();
    MfRuntime(const MfRuntime&) = delete;
    MfRuntime& operator=(const MfRuntime&) = delete;

    bool started() const { return started_; }

private:
    bool started_;
};

}  // namespace corvane
