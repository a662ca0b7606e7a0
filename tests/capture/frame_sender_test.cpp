#include "capture/frame_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace corvane {
namespace {

// A sink that holds the sender thread inside the first frame until released,
// so that the test can fill the queue behind it.
struct BlockingSink {
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
    std::vector<uint8_t> received;  // first byte of each frame
    std::vector<bool> keys;

    void operator()(bool key, const uint8_t* data, size_t size) {
        std::unique_lock lock(mutex);
        received.push_back(size ? data[0] : 0xFF);
        keys.push_back(key);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return released; });
    }
    void waitEntered() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return entered; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    }
    bool waitReceived(size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() >= n; });
    }
};

EncodedFrame frame(uint8_t id, bool key = false) {
    return EncodedFrame{{id, 1, 2, 3}, key};
}

// A frame of one MiB, its first byte the id.
EncodedFrame bigFrame(uint8_t id, bool key = false) {
    EncodedFrame big{std::vector<uint8_t>(1u << 20, 0), key};
    big.data[0] = id;
    return big;
}

class FrameSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        sender.setSink([this](bool key, const uint8_t* data, size_t size) {
            sink(key, data, size);
            sink.cv.notify_all();
        });
        sender.start();
        sender.push(frame(0, true));  // taken by the thread, held in the sink
        sink.waitEntered();
    }

    // Fills the queue behind the held frame with ids 1..n, key where asked.
    void fill(int n, std::initializer_list<int> keyIds = {}) {
        for (int id = 1; id <= n; ++id) {
            bool key = false;
            for (int k : keyIds) {
                key = key || k == id;
            }
            sender.push(frame(static_cast<uint8_t>(id), key));
        }
    }

    std::vector<uint8_t> drain(size_t expected) {
        sink.release();
        EXPECT_TRUE(sink.waitReceived(expected));
        std::lock_guard lock(sink.mutex);
        return sink.received;
    }

    BlockingSink sink;
    std::atomic<int> keyFrameRequests{0};
    FrameSender sender{[this] { ++keyFrameRequests; }};
};

TEST_F(FrameSenderTest, NineQueuedDropsFourOldest) {
    fill(9);
    ASSERT_EQ(sender.queued(), 9u);
    sender.push(frame(10));
    EXPECT_EQ(sender.queued(), 6u);
    EXPECT_EQ(drain(7), (std::vector<uint8_t>{0, 5, 6, 7, 8, 9, 10}));
}

TEST_F(FrameSenderTest, DroppingStopsAtKeyFrame) {
    fill(9, {3});
    sender.push(frame(10));
    EXPECT_EQ(drain(9), (std::vector<uint8_t>{0, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(FrameSenderTest, KeyFrameAtFrontIsNeverDropped) {
    fill(9, {1});
    sender.push(frame(10));
    EXPECT_EQ(sender.queued(), 10u);
    const auto received = drain(11);
    EXPECT_EQ(received.size(), 11u);
    EXPECT_EQ(received[1], 1);
}

TEST_F(FrameSenderTest, NewerKeyFrameDropsEverythingOlder) {
    // A stalled client with a key frame at the head: the drop rule spares it
    // and every frame behind it, until a newer key frame makes them useless.
    fill(9, {1});
    sender.push(frame(10));
    EXPECT_EQ(sender.queued(), 10u);
    sender.push(frame(11, true));
    EXPECT_EQ(sender.queued(), 1u);
    sender.push(frame(12));
    EXPECT_EQ(drain(3), (std::vector<uint8_t>{0, 11, 12}));
    EXPECT_EQ(keyFrameRequests, 0);
}

TEST_F(FrameSenderTest, ByteLimitEmptiesTheQueueUntilTheNextKeyFrame) {
    constexpr size_t kFramesAtLimit = FrameSender::kByteLimit >> 20;
    sender.push(bigFrame(1, true));
    for (size_t id = 2; id <= kFramesAtLimit; ++id) {
        sender.push(bigFrame(uint8_t(id)));
    }
    EXPECT_EQ(sender.queued(), kFramesAtLimit);
    // Past the limit: the queue goes, and so does every frame
    // that would need what went, until a key frame comes.
    sender.push(bigFrame(100));
    EXPECT_EQ(sender.queued(), 0u);
    sender.push(frame(101));
    EXPECT_EQ(sender.queued(), 0u);
    EXPECT_EQ(keyFrameRequests, 1);
    sender.push(frame(102, true));
    sender.push(frame(103));
    EXPECT_EQ(drain(3), (std::vector<uint8_t>{0, 102, 103}));
    EXPECT_EQ(keyFrameRequests, 1);
}

TEST_F(FrameSenderTest, EightQueuedDropsNothing) {
    fill(8);
    sender.push(frame(9));
    EXPECT_EQ(sender.queued(), 9u);
    EXPECT_EQ(drain(10).size(), 10u);
}

TEST(FrameSender, StopEmptiesQueueAndDeliversInOrder) {
    FrameSender sender;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<uint8_t> received;
    std::vector<bool> keys;
    sender.setSink([&](bool key, const uint8_t* data, size_t) {
        std::lock_guard lock(mutex);
        received.push_back(data[0]);
        keys.push_back(key);
        cv.notify_all();
    });
    sender.start();
    sender.push(frame(1, true));
    sender.push(frame(2));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() == 2; }));
    }
    EXPECT_EQ(received, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(keys, (std::vector<bool>{true, false}));
    sender.stop();
    sender.push(frame(3));
    EXPECT_EQ(sender.queued(), 1u);
    sender.stop();
    EXPECT_EQ(sender.queued(), 0u);
}

}  // namespace
}  // namespace corvane
