// A private Xvfb for tests that need a real X server. The server picks a free
// display number itself (-displayfd), so parallel tests never collide, and it
// is stopped when the object goes away.
#pragma once

#include <string>
#include <sys/types.h>

namespace corvane::test {

class Xvfb {
public:
    // Starts "Xvfb -screen 0 <width>x<height>x24"; check running() afterwards.
    explicit Xvfb(int width = 1280, int height = 800);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Stops the server now (SIGTERM), as a display server that goes away
    // under its clients.
    void stop();

    bool running() const { return pid_ > 0 && !display_.empty(); }
    // ":N", usable as DISPLAY.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace corvane::test
