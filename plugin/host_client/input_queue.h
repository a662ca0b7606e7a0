// The plug-in's queue of input events waiting for the pipe. Under load it
// keeps the controller responsive: a run of pointer moves collapses into the
// newest one, and above 120 waiting events old moves are shed, never clicks
// or keys. Not thread-safe; HostPipeClient guards it.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace corvane {

class InputQueue {
public:
    static constexpr size_t kShedAbove = 120;
    static constexpr size_t kShedDownTo = 60;

    // Sheds moves when over the limit, then (when connected) merges the event
    // into a trailing move or appends it. Events offered while not connected
    // are dropped.
    void offer(std::string event, bool connected);
    InputQueue() = default;
    // Starts from a given backlog (tests of the shedding rule).
    explicit InputQueue(std::deque<std::string> events) : events_(std::move(events)) {}
    bool empty() const { return events_.empty(); }
    size_t size() const { return events_.size(); }
    std::string takeFront();
    void clear() { events_.clear(); }
    const std::deque<std::string>& events() const { return events_; }

private:
    void _shedMoves();

    std::deque<std::string> events_;
};

}  // namespace corvane
