// Draws a picture that changes at every frame onto the root window of an X
// display: coloured bars that slide, a square that travels, and the time
// stamp of the drawing in the top-left corner.
#pragma once

#include <QString>

namespace corvane::bench {

// Draws `rate` pictures per second until the process is killed; returns 1
// when the display cannot be opened.
int runMovingPicture(const QString& display, int rate);

}  // namespace corvane::bench
