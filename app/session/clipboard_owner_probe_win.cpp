// Windows offers no way to ask the owner ahead of the read; the read goes
// straight through Qt.
#include "app/session/clipboard_owner_probe.h"

namespace corvane {

QCoro::Task<ClipboardOwner> probeClipboardOwner(std::chrono::milliseconds) { co_return ClipboardOwner::Answers; }

}  // namespace corvane
