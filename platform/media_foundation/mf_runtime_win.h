// Media Foundation started for as long as this object lives (MFStartup, and
// MFShutdown only when the start succeeded). The encoder and the decoder each
// hold one, declared before their transforms so that it is released last;
// the plug-in holds the full one for its whole life.
#pragma once

namespace corvane {

class MfRuntime {
public:
    // Lite: what transforms need. Full: the sockets of network sources too.
    enum class Scope { Lite, Full };

    explicit MfRuntime(Scope scope = Scope::Lite);
    ~MfRuntime();
    MfRuntime(const MfRuntime&) = delete;
    MfRuntime& operator=(const MfRuntime&) = delete;

    bool started() const { return started_; }

private:
    bool started_;
};

}  // namespace corvane
