// The reference row of the session benchmark: a VNC server (x11vnc) on a
// private Xvfb with the same moving picture, and GStreamer's rfbsrc as its
// client on loopback. Prints frames per second at the client, bytes per
// second written by the server and the CPU of both.
#pragma once

#include <QString>

namespace corvane::bench {

// `self` is the benchmark's own program (its "draw" mode paints the picture);
// the picture is width × height, measured for measureMs after warmUpMs.
// Returns the process exit code (1 when a tool is missing or never connected).
int runVncReference(const QString& self, int width, int height, int warmUpMs, int measureMs);

// user + system CPU seconds of a process so far.
double cpuSeconds(qint64 pid);

}  // namespace corvane::bench
