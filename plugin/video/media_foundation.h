// Media Foundation for the plug-in's life on Windows (started at creation,
// shut down at the end of its destruction); nothing elsewhere.
#pragma once

namespace corvane {

class MediaFoundationSession {
public:
    MediaFoundationSession();
    ~MediaFoundationSession();
    MediaFoundationSession(const MediaFoundationSession&) = delete;
    MediaFoundationSession& operator=(const MediaFoundationSession&) = delete;

private:
    [[maybe_unused]] bool started_ = false;
};

}  // namespace corvane
