// Two uinput virtual devices, a keyboard and an absolute pointer with wheel.
// Injected at the kernel level they reach whatever session is in front: a
// user's desktop, the greeter or the lock screen, X11 or Wayland.
#pragma once

#include "service/input_sink.h"

#include <memory>

struct libevdev;
struct libevdev_uinput;

namespace corvane {

class UinputDevices {
public:
    // Null when /dev/uinput cannot be used; error then holds the errno value.
    static std::unique_ptr<UinputDevices> create(int& error);
    ~UinputDevices();
    UinputDevices(const UinputDevices&) = delete;
    UinputDevices& operator=(const UinputDevices&) = delete;

    // A pointer record (move, button, wheel); false with errno on failure.
    bool pointer(const NativeInput& record);
    // One evdev key press or release.
    bool key(int evdevKey, bool down);

    const char* keyboardNode() const;
    const char* pointerNode() const;

private:
    struct Device {
        libevdev* description = nullptr;
        libevdev_uinput* device = nullptr;
        ~Device();
    };

    UinputDevices() = default;
    bool _emit(libevdev_uinput* device, unsigned type, unsigned code, int value);

    Device keyboard_;
    Device pointer_;
    int wheelRemainder_ = 0;
};

}  // namespace corvane
