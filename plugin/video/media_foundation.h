// Media Foundation for the plug-in's life on Windows (started at creation,
// shut down at the end of its destruction); nothing elsewhere.
#pragma once

#include <memory>

namespace corvane {

class MediaFoundationSession {
public:
    MediaFoundationSession();
    ~MediaFoundationSession();
    MediaFoundationSession(const MediaFoundationSession&) = delete;
    MediaFoundationSession& operator=(const MediaFoundationSession&) = delete;

private:
    struct Runtime;  // the platform's; empty where there is nothing to start
    std::unique_ptr<Runtime> runtime_;
};

}  // namespace corvane
