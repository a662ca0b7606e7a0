// The partner's input on its way between the two sides.
// Controller: each record goes out on "move" or "input" as InputThrottle
// decides, as the very text it was written in (its key order is part of the
// record). Host: the records of both channels go to the session's
// SessionInput unless view-only is on; for "input" it also logs long pauses
// between records and slow handling. Main thread only.
#pragma once

#include "app/session/input_throttle.h"
#include "app/session/session_input.h"
#include "app/session/session_log.h"
#include "app/session/session_timers.h"
#include "webrtc/rtc_types.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

namespace rtc {
class DataChannel;
class PeerConnection;
}  // namespace rtc

class InputRelay : public QObject {
public:
    static constexpr std::chrono::milliseconds kPauseWorthLogging{200};
    static constexpr std::chrono::milliseconds kSlowHandling{50};

    // `viewOnly` is asked at every received record.
    InputRelay(SessionTimers& timers, std::function<bool()> viewOnly, std::unique_ptr<SessionInput> input,
               SessionLog log);

    // Host: sets the input route, then creates "input" (reliable) and "move"
    // (no retransmissions) on the connection and receives from them.
    rtc::Status openChannels(rtc::PeerConnection& pc, bool viaService);
    // Controller: the channels as the host announces them.
    void useInputChannel(rtc::DataChannel* channel);
    void useMoveChannel(rtc::DataChannel* channel);

    // Controller: one record's text, sent unchanged or dropped.
    void send(const QString& record);

    // Host: one record as it arrived on "input" or "move".
    void receiveInput(const QString& text);
    void receiveMove(const QString& text);

    void setInput(std::unique_ptr<SessionInput> input);

private:
    SessionTimers& timers_;
    std::function<bool()> viewOnly_;
    std::unique_ptr<SessionInput> input_;
    SessionLog log_;
    QPointer<rtc::DataChannel> inputChannel_;
    QPointer<rtc::DataChannel> moveChannel_;
    InputThrottle throttle_;
    std::optional<SteadyTime> lastInputRecord_;
};

}  // namespace corvane
