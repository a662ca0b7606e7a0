// The application's version constants.
#pragma once

#include <QString>

namespace corvane {

// Compared with the published version by the update check.
inline constexpr const char* kCurrentVersion = "1.0.58";
// Shown on the home screen and sent to the rendezvous server.
inline constexpr const char* kVersionLabel = "1.0.58+58";

// "YYYY-MM-DD HH:MM" of the build, or "" when the build did not record it.
QString buildTimeLabel();

}  // namespace corvane
