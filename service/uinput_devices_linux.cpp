#include "service/uinput_devices_linux.h"

#include "service/vk_evdev.h"

#include <cerrno>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

namespace corvane {

namespace {

constexpr int kWheelDelta = 120;  // one notch, as in the records' mouseData

struct ButtonMap {
    uint32_t down;
    uint32_t up;
    unsigned code;
};

constexpr ButtonMap kButtons[] = {
    {NativeInput::kLeftDown, NativeInput::kLeftUp, BTN_LEFT},
    {NativeInput::kRightDown, NativeInput::kRightUp, BTN_RIGHT},
    {NativeInput::kMiddleDown, NativeInput::kMiddleUp, BTN_MIDDLE},
};

int createDevice(libevdev* description, libevdev_uinput** device) {
    return libevdev_uinput_create_from_device(description, LIBEVDEV_UINPUT_OPEN_MANAGED, device);
}

}  // namespace

UinputDevices::Device::~Device() {
    if (device) {
        libevdev_uinput_destroy(device);
    }
    if (description) {
        libevdev_free(description);
    }
}

std::unique_ptr<UinputDevices> UinputDevices::create(int& error) {
    std::unique_ptr<UinputDevices> devices(new UinputDevices);

    libevdev* keyboard = libevdev_new();
    devices->keyboard_.description = keyboard;
    libevdev_set_name(keyboard, "Corvane remote keyboard");
    libevdev_enable_event_type(keyboard, EV_KEY);
    for (const int key : allMappedEvdevKeys()) {
        libevdev_enable_event_code(keyboard, EV_KEY, unsigned(key), nullptr);
    }

    libevdev* pointer = libevdev_new();
    devices->pointer_.description = pointer;
    libevdev_set_name(pointer, "Corvane remote pointer");
    libevdev_enable_event_type(pointer, EV_KEY);
    for (const ButtonMap& button : kButtons) {
        libevdev_enable_event_code(pointer, EV_KEY, button.code, nullptr);
    }
    input_absinfo axis{};
    axis.minimum = 0;
    axis.maximum = 65535;
    libevdev_enable_event_type(pointer, EV_ABS);
    libevdev_enable_event_code(pointer, EV_ABS, ABS_X, &axis);
    libevdev_enable_event_code(pointer, EV_ABS, ABS_Y, &axis);
    libevdev_enable_event_type(pointer, EV_REL);
    libevdev_enable_event_code(pointer, EV_REL, REL_WHEEL, nullptr);
    libevdev_enable_event_code(pointer, EV_REL, REL_WHEEL_HI_RES, nullptr);

    int rc = createDevice(keyboard, &devices->keyboard_.device);
    if (rc == 0) {
        rc = createDevice(pointer, &devices->pointer_.device);
    }
    if (rc != 0) {
        error = -rc;
        return nullptr;
    }
    return devices;
}

UinputDevices::~UinputDevices() = default;

bool UinputDevices::_emit(libevdev_uinput* device, unsigned type, unsigned code, int value) {
    const int rc = libevdev_uinput_write_event(device, type, code, value);
    if (rc != 0) {
        errno = -rc;
        return false;
    }
    return true;
}

bool UinputDevices::pointer(const NativeInput& record) {
    libevdev_uinput* device = pointer_.device;
    bool ok = true;
    if (record.flags & NativeInput::kAbsolute) {
        ok = _emit(device, EV_ABS, ABS_X, record.dx) && _emit(device, EV_ABS, ABS_Y, record.dy);
    }
    for (const ButtonMap& button : kButtons) {
        if (ok && (record.flags & (button.down | button.up))) {
            ok = _emit(device, EV_KEY, button.code, (record.flags & button.down) ? 1 : 0);
        }
    }
    if (ok && (record.flags & NativeInput::kWheel)) {
        // High-resolution wheel units are 1/120 of a notch, like mouseData;
        // the classic axis gets whole notches, remainders carried over.
        wheelRemainder_ += record.mouseData;
        const int notches = wheelRemainder_ / kWheelDelta;
        wheelRemainder_ -= notches * kWheelDelta;
        ok = _emit(device, EV_REL, REL_WHEEL_HI_RES, record.mouseData) &&
             (notches == 0 || _emit(device, EV_REL, REL_WHEEL, notches));
    }
    return ok && _emit(device, EV_SYN, SYN_REPORT, 0);
}

bool UinputDevices::key(int evdevKey, bool down) {
    return _emit(keyboard_.device, EV_KEY, unsigned(evdevKey), down ? 1 : 0) &&
           _emit(keyboard_.device, EV_SYN, SYN_REPORT, 0);
}

const char* UinputDevices::keyboardNode() const { return libevdev_uinput_get_devnode(keyboard_.device); }

const char* UinputDevices::pointerNode() const { return libevdev_uinput_get_devnode(pointer_.device); }

}  // namespace corvane
