#include "ipc/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace corvane::ipc {
namespace {

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool readExact(void* buffer, size_t n) override {
        if (bytes_.size() - pos_ < n) {
            return false;
        }
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

std::vector<uint8_t> lengthField(uint32_t length) {
    return {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
}

TEST(MessageTest, EncodesLengthTypeAndPayloadLittleEndian) {
    const std::string payload = "{\"id\":1}";
    const auto bytes = encodeMessage(MsgType::Request, payload.data(), payload.size());
    ASSERT_EQ(bytes.size(), 4 + 1 + payload.size());
    EXPECT_EQ(decodeLength(bytes.data()), payload.size() + 1);
    EXPECT_EQ(bytes[0], payload.size() + 1);
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(std::string(bytes.begin() + 5, bytes.end()), payload);
}

TEST(MessageTest, RoundTripsMessagesBackToBack) {
    auto stream = encodeMessage(MsgType::Frame, "\x01\x00\x00\x01", 4);
    const auto empty = encodeMessage(MsgType::Reply, nullptr, 0);
    stream.insert(stream.end(), empty.begin(), empty.end());
    MemorySource source(stream);
    Message message;
    uint32_t bad = 0;
    ASSERT_EQ(readMessage(source, message, bad), ReadResult::Ok);
    EXPECT_EQ(message.type, MsgType::Frame);
    EXPECT_EQ(message.payload, (std::vector<uint8_t>{1, 0, 0, 1}));
    ASSERT_EQ(readMessage(source, message, bad), ReadResult::Ok);
    EXPECT_EQ(message.type, MsgType::Reply);
    EXPECT_TRUE(message.payload.empty());
    EXPECT_EQ(readMessage(source, message, bad), ReadResult::Closed);
}

struct LengthCase {
    uint32_t length;
    bool valid;
};

class LengthLimitTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthLimitTest, RejectsZeroAndAboveSixteenMiB) {
    const LengthCase& c = GetParam();
    EXPECT_EQ(isValidLength(c.length), c.valid);
    if (!c.valid) {
        MemorySource source(lengthField(c.length));
        Message message;
        uint32_t bad = 0;
        EXPECT_EQ(readMessage(source, message, bad), ReadResult::BadLength);
        EXPECT_EQ(bad, c.length);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LengthLimitTest,
                         ::testing::Values(LengthCase{0, false}, LengthCase{1, true}, LengthCase{0x1000000, true},
                                           LengthCase{0x1000001, false}, LengthCase{0xFFFFFFFF, false}));

TEST(MessageTest, TruncatedPayloadIsAClosedStream) {
    auto bytes = encodeMessage(MsgType::Input, "{\"t\":\"m\"}", 9);
    bytes.resize(bytes.size() - 3);
    MemorySource source(bytes);
    Message message;
    uint32_t bad = 0;
    EXPECT_EQ(readMessage(source, message, bad), ReadResult::Closed);
}

TEST(MessageTest, UnknownTypesAreDeliveredForTheCallerToIgnore) {
    const auto bytes = encodeMessage(MsgType(9), "x", 1);
    MemorySource source(bytes);
    Message message;
    uint32_t bad = 0;
    ASSERT_EQ(readMessage(source, message, bad), ReadResult::Ok);
    EXPECT_EQ(uint8_t(message.type), 9);
}

}  // namespace
}  // namespace corvane::ipc
