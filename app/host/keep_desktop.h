// The host's keep-awake measures while the shared screen capture runs: the
// machine and display stay awake, the process is not throttled and runs at
// raised priority, and the desktop pulse keeps the picture from standing
// entirely still. Main thread; nothing here fails for its caller.
#pragma once

namespace corvane {

// Applies or lifts the measures and writes the "setKeepAwake(...)" line to
// the application log.
void setKeepAwake(bool on);
void startDesktopPulse();
void stopDesktopPulse();

}  // namespace corvane
