// Clipboard sync of one session, the same on both sides: every 900 ms the
// local clipboard's text is read and, when it is new, sent to the partner as
// "clip"; a "clip" that arrives is put on the local clipboard. The text last
// sent or received is remembered, so a received text is not sent back. The
// feature follows `clipboardSync` of this side, asked at every tick and
// every message. Main thread only.
#pragma once

#include "app/session/session_log.h"
#include "app/session/session_timers.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvane {

class DataProtocol;
class SystemClipboard;

class ClipboardSync {
public:
    // What one data-channel message carries; a longer "clip" is not sent.
    static constexpr qsizetype maxMessageBytes = 64 * 1024;

    // Registers the reaction to "clip" with `data`.
    ClipboardSync(DataProtocol& data, SystemClipboard& clipboard, SessionTimers& timers,
                  std::function<bool()> enabled, SessionLog log);
    ~ClipboardSync();
    ClipboardSync(const ClipboardSync&) = delete;
    ClipboardSync& operator=(const ClipboardSync&) = delete;

    // Starts the 900 ms poll unless it runs; called once the "data" channel is set up.
    void start();
    // Cancels the poll; a read under way is forgotten.
    void stop();

private:
    void _poll();
    QCoro::Task<void> _read();
    void _offer(const QString& text);
    void _onClip(const QJsonObject& message);

    DataProtocol& data_;
    SystemClipboard& clipboard_;
    SessionTimers& timers_;
    const std::function<bool()> enabled_;
    const SessionLog log_;
    std::unique_ptr<RepeatingTimer> timer_;
    std::optional<QString> lastText_;
    // A read waits for the clipboard's owner: the poll never stacks reads, and
    // a read that a received "clip" overtook is dropped, or it would send the
    // old text back over the one just received.
    bool reading_ = false;
    quint64 received_ = 0;
    // Replaced by stop() (and gone with this object): a read that resumes
    // later finds its token expired and leaves this object alone.
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace corvane
