/*
 * Builds and parses the pipe frames: a four-byte little-endian length counting the type byte and
 * payload, then the type, then the payload.
 */
#include "ipc/message.h"

#include <cstring>

namespace corvane::ipc {

uint32_t decodeLength(const uint8_t* field) {
    // Bytes 05 00 00 00 give 5.
    return uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 | uint32_t(field[3]) << 24;
}

std::vector<uint8_t> encodeMessage(MsgType type, const void* payload, size_t size) {
    // The type byte is counted, so an empty payload gives length 1.
    const uint32_t length = uint32_t(size + 1);
    std::vector<uint8_t> buffer(kLengthFieldSize + 1 + size);
    buffer[0] = uint8_t(length);
    buffer[1] = uint8_t(length >> 8);
    buffer[2] = uint8_t(length >> 16);
    buffer[3] = uint8_t(length >> 24);
    buffer[4] = uint8_t(type);
    if (size > 0) {
        std::memcpy(buffer.data() + kLengthFieldSize + 1, payload, size);
    }
    return buffer;
}

ReadResult readMessage(ByteSource& source, Message& out, uint32_t& badLength) {
    uint8_t field[kLengthFieldSize];
    if (!source.readExact(field, sizeof field)) {
        return ReadResult::Closed;
    }
    const uint32_t length = decodeLength(field);
    // The length is checked before any further byte is read, so a bad length never sizes the
    // payload buffer.
    if (!isValidLength(length)) {
        badLength = length;
        return ReadResult::BadLength;
    }
    uint8_t type = 0;
    if (!source.readExact(&type, 1)) {
        return ReadResult::Closed;
    }
    out.type = MsgType(type);
    // Length 1 leaves an empty payload and skips the read.
    out.payload.resize(length - 1);
    if (length > 1 && !source.readExact(out.payload.data(), length - 1)) {
        return ReadResult::Closed;
    }
    return ReadResult::Ok;
}

}  // namespace corvane::ipc
