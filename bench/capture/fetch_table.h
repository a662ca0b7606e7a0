// Fetching damaged rectangles from the X server: one request per rectangle
// (all sent before the first reply is awaited) against one request for their
// bounding box, both copied into a kept picture of the screen.
#pragma once

#include <string>

namespace corvane::bench {

// Prints one row per damage pattern; display is a running X server of the
// benchmark's size.
void printFetchTable(const std::string& display);

}  // namespace corvane::bench
