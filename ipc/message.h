// Framing of the host pipe: a 32-bit little-endian length (type byte +
// payload), the type byte, then the payload. Shared by the worker and the
// plug-in so both ends apply the same limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::ipc {

enum class MsgType : uint8_t {
    Request = 1,  // plug-in -> worker, JSON control request
    Reply = 2,    // worker -> plug-in, JSON reply
    Input = 3,    // plug-in -> worker, one input event as JSON
    Frame = 4,    // worker -> plug-in, key flag byte + H.264 access unit
};

inline constexpr size_t kLengthFieldSize = 4;
// Largest value of the length field (type byte + payload).
inline constexpr uint32_t kMaxMessageLength = 0x1000000;

// A length of 0 or above 16 MiB is never sent by a sound peer.
constexpr bool isValidLength(uint32_t length) { return length - 1u <= kMaxMessageLength - 1u; }

uint32_t decodeLength(const uint8_t* field);

// One complete message (length, type, payload) in one buffer, so that a single
// write keeps it whole on the stream.
std::vector<uint8_t> encodeMessage(MsgType type, const void* payload, size_t size);

struct Message {
    MsgType type{};
    std::vector<uint8_t> payload;
};

// Source of exact reads: blocks until all n bytes are there, false when the
// stream ends, fails or is cancelled.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool readExact(void* buffer, size_t n) = 0;
};

enum class ReadResult { Ok, Closed, BadLength };

// Reads one message. On BadLength, badLength holds the length field read.
ReadResult readMessage(ByteSource& source, Message& out, uint32_t& badLength);

}  // namespace corvane::ipc
