// The libx264 settings table: the same scene frames encoded with each
// candidate setting at the capture's rate control, in real time.
#pragma once

#include <string>

namespace corvane::bench {

// Prints one row per setting and scene (letters of scenes: "abc").
void printEncoderTable(int fps, int seconds, const std::string& scenes);

}  // namespace corvane::bench
