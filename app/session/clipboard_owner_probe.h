// Whether the program that holds the clipboard answers at all. On X11 a
// clipboard read asks the owning program for the text, and Qt waits for the
// answer on the main thread for seconds; a hung owner would freeze the user
// interface at every poll. The probe asks the same question on a thread and
// a display connection of its own, with a time limit, so the main thread
// reads only from an owner that has just answered.
#pragma once

#include <chrono>

#include <qcoro/qcorotask.h>

namespace corvane {

enum class ClipboardOwner {
    None,     // nobody holds the clipboard: there is nothing to read
    Answers,  // the owner answered (or this platform's reads cannot hang)
    Silent,   // no answer within the limit, or the display is unreachable
};

// Called on the main thread; completes there.
QCoro::Task<ClipboardOwner> probeClipboardOwner(std::chrono::milliseconds limit);

}  // namespace corvane
