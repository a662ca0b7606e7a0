// The controller's choice of channel for one input record, with the move
// limits: one move per 8 ms on "move"; on the "input" fallback one per 10 ms
// and none while more than 4096 bytes wait in that channel's buffer. Other
// records always go on "input" when it is open. Owned by RtcSession, which
// passes the channels' state and the clock; UI thread only.
#pragma once

#include <chrono>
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

    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kMoveInterval{8};
    static constexpr std::chrono::milliseconds kFallbackInterval{10};
    static constexpr uint64_t kFallbackBufferLimit = 4096;

    // Where the record goes now. A move that is routed counts as sent. The
    // interval is measured on the clock itself, not on rounded milliseconds,
    // so two moves 7.1 ms apart never pass as 8 ms.
    Route route(bool isMove, const Channels& channels, Clock::time_point now) {
        if (!isMove) {
            return channels.inputOpen ? Route::Input : Route::Drop;
        }
        if (channels.moveOpen) {
            return _sendMoveIfDue(kMoveInterval, now, Route::Move);
        }
        if (!channels.inputOpen || channels.inputBufferedBytes > kFallbackBufferLimit) {
            return Route::Drop;
        }
        return _sendMoveIfDue(kFallbackInterval, now, Route::Input);
    }

private:
    Route _sendMoveIfDue(std::chrono::milliseconds interval, Clock::time_point now, Route route) {
        if (lastMove_ && now - *lastMove_ < interval) {
            return Route::Drop;
        }
        lastMove_ = now;
        return route;
    }

    std::optional<Clock::time_point> lastMove_;
};

}  // namespace corvane
