// The text that names a screen in the monitor list.
#pragma once

#include <string>

namespace corvane {

// "<index + 1>: <w>x<h>", followed by " (основной)" for the screen whose
// desktop rectangle starts at (0, 0).
std::string monitorLabel(int index, int left, int top, int width, int height);

}  // namespace corvane
