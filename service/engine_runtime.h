// Process-wide runtime the capture engine needs while the worker body runs
// (COM and Media Foundation on Windows; nothing on Linux).
#pragma once

namespace corvane {

class ServiceLog;

class EngineRuntime {
public:
    explicit EngineRuntime(ServiceLog& log);
    ~EngineRuntime();
    EngineRuntime(const EngineRuntime&) = delete;
    EngineRuntime& operator=(const EngineRuntime&) = delete;

private:
#ifdef _WIN32
    bool comStarted_ = false;
    bool mediaStarted_ = false;
#endif
};

}  // namespace corvane
