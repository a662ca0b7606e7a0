// The machine's clipboard as clipboard sync sees it: plain text only. The
// application's instance is Qt's clipboard; a test may hand a session another
// one. Main thread only.
#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvane {

class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;
    // The plain text on the clipboard; none when there is none or it could
    // not be read. Never blocks the event loop for long: a clipboard owner
    // that does not answer costs this read, not the user interface.
    virtual QCoro::Task<std::optional<QString>> readText() = 0;
    virtual void writeText(const QString& text) = 0;

    // Qt's clipboard (on X11 the CLIPBOARD selection, not the primary one).
    static SystemClipboard& application();
};

}  // namespace corvane
