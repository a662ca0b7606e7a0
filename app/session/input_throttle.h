// The controller's choice of channel for one input record, with the move
// limits: one move per 8 ms on "move"; on the "input" fallback one per 10 ms
// and none while more than 4096 bytes wait in that channel's buffer. Other
// records always go on "input" when it is open. Owned by RtcSession, which
// passes the channels' state and the clock; UI thread only.
#pragma once

#include <cstdint>
#include <optional>

namespace corvane {

class InputThrottle {
public:
    enum class Route { Drop, Move, Input };

    struct Channels {
        bool moveOpen = false;
        bool inputOpen = false;
        uint64_t inputBufferedBytes = 0;
    };

    static constexpr int64_t kMoveIntervalMs = 8;
    static constexpr int64_t kFallbackIntervalMs = 10;
    static constexpr uint64_t kFallbackBufferLimit = 4096;

    // Where the record goes now (`nowMs` in whole milliseconds of a monotonic
    // clock). A move that is routed counts as sent.
    Route route(bool isMove, const Channels& channels, int64_t nowMs) {
        if (!isMove) {
            return channels.inputOpen ? Route::Input : Route::Drop;
        }
        if (channels.moveOpen) {
            return _sendMoveIfDue(kMoveIntervalMs, nowMs, Route::Move);
        }
        if (!channels.inputOpen || channels.inputBufferedBytes > kFallbackBufferLimit) {
            return Route::Drop;
        }
        return _sendMoveIfDue(kFallbackIntervalMs, nowMs, Route::Input);
    }

private:
    Route _sendMoveIfDue(int64_t intervalMs, int64_t nowMs, Route route) {
        if (lastMoveMs_ && nowMs - *lastMoveMs_ < intervalMs) {
            return Route::Drop;
        }
        lastMoveMs_ = nowMs;
        return route;
    }

    std::optional<int64_t> lastMoveMs_;
};

}  // namespace corvane
