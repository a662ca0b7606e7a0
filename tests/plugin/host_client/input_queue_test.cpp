#include "plugin/host_client/input_queue.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

std::string move(int i) { return R"({"t":"m","x":)" + std::to_string(i) + R"(,"y":0})"; }
const std::string kKey = R"({"t":"k","vk":65,"d":true})";

size_t countOf(const InputQueue& queue, const std::string& event) {
    return size_t(std::count(queue.events().begin(), queue.events().end(), event));
}

TEST(InputQueueTest, ThreeMovesLeaveOneCarryingTheLastPosition) {
    InputQueue queue;
    queue.offer(move(1), true);
    queue.offer(move(2), true);
    queue.offer(move(3), true);
    EXPECT_EQ(queue.events(), std::deque<std::string>{move(3)});
}

TEST(InputQueueTest, KeyAfterMoveIsAppendedNeverMerged) {
    InputQueue queue;
    queue.offer(move(1), true);
    queue.offer(kKey, true);
    queue.offer(move(2), true);
    EXPECT_EQ(queue.events(), (std::deque<std::string>{move(1), kKey, move(2)}));
}

TEST(InputQueueTest, EventsWhileDisconnectedAreDropped) {
    InputQueue queue;
    queue.offer(kKey, false);
    EXPECT_TRUE(queue.empty());
}

TEST(InputQueueTest, TwoHundredMovesAndAKeyAreShedToSixtyKeepingTheKey) {
    std::deque<std::string> backlog;
    for (int i = 0; i < 200; ++i) {
        backlog.push_back(move(i));
        if (i == 150) {
            backlog.push_back(kKey);
        }
    }
    InputQueue queue(backlog);
    queue.offer(move(1000), true);
    // 141 moves went from the front: 59 moves and the key remain, and the
    // new move merged into the last queued move.
    EXPECT_EQ(queue.size(), 60u);
    EXPECT_EQ(countOf(queue, kKey), 1u);
    EXPECT_EQ(queue.events().front(), move(141));
    EXPECT_EQ(queue.events().back(), move(1000));
}

TEST(InputQueueTest, ShortTextsAndNonMovesAreNeverShed) {
    std::deque<std::string> backlog(121, kKey);
    backlog.push_back(R"("t":"m")");  // a move pattern in 7 bytes: removable
    backlog.push_front(R"(t":"m)");    // 6 bytes: kept
    InputQueue queue(backlog);
    queue.offer(kKey, true);
    EXPECT_EQ(queue.size(), 123u);
    EXPECT_EQ(queue.events().front(), R"(t":"m)");
}

TEST(InputQueueTest, ShedsTheMovesItMergesWhateverTheirSpacing) {
    // Another JSON writer puts a blank after the colon: still a move, for
    // shedding as for merging.
    const std::string spaced = R"({"t": "m", "x": 0.5, "y": 0.5})";
    std::deque<std::string> backlog(121, spaced);
    backlog.push_back(kKey);
    InputQueue queue(backlog);
    queue.offer(spaced, true);
    // 62 moves went from the front; the new move follows the key.
    EXPECT_EQ(queue.size(), 61u);
    EXPECT_EQ(countOf(queue, kKey), 1u);
    EXPECT_EQ(queue.events().back(), spaced);
}

TEST(InputQueueTest, NoSheddingAtOrBelowTheLimit) {
    std::deque<std::string> backlog;
    for (int i = 0; i < 120; ++i) {
        backlog.push_back(i % 2 ? kKey : move(i));
    }
    InputQueue queue(backlog);
    queue.offer(kKey, true);
    EXPECT_EQ(queue.size(), 121u);
}

}  // namespace
}  // namespace corvane
