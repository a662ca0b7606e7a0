/*
 * An event whose "t" field is "m" is a pointer move, the only kind merged or shed.
 */
#include "plugin/host_client/input_queue.h"

#include "ipc/field_reader.h"

namespace corvane {

namespace {

bool isMove(const std::string& event) { return ipc::readString(event, "t") == "m"; }

}  // namespace

void InputQueue::offer(std::string event, bool connected) {
    if (events_.size() > kShedAbove) {
        _shedMoves();
    }
    if (!connected) {
        return;
    }
    // Queue [key, move A]: offering move B gives [key, move B]; offering a key then appends.
    if (!events_.empty() && isMove(event) && isMove(events_.back())) {
        events_.back() = std::move(event);
    } else {
        events_.push_back(std::move(event));
    }
}

std::string InputQueue::takeFront() {
    std::string front = std::move(events_.front());
    events_.pop_front();
    return front;
}

void InputQueue::_shedMoves() {
    // Erases moves oldest first until 60 remain. For example, 121 events with 70 leading moves
    // lose 61.
    for (auto it = events_.begin(); it != events_.end() && events_.size() > kShedDownTo;) {
        if (isMove(*it)) {
            it = events_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace corvane
