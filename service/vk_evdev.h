// Windows virtual-key codes (the wire format of input records) to Linux
// evdev key codes, for the uinput keyboard.
#pragma once

#include <vector>

namespace corvane {

// 0 when the virtual key has no evdev counterpart.
int evdevKeyForVk(int vk);
// Every evdev code the table can produce, to enable on the virtual device.
std::vector<int> allMappedEvdevKeys();

}  // namespace corvane
