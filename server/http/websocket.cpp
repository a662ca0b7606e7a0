/*
 * Parses client WebSocket frames and builds server frames. parseClientFrame checks the header
 * bits, reads the 7-, 16- or 64-bit length, enforces the payload limit and unmasks the payload
 * inside the caller's buffer. appendServerFrame and serverFrameSize agree on the same three length
 * encodings, and appendCloseFrame and websocketAccept build on them.
 */
#include "server/http/websocket.h"

#include <openssl/evp.h>

#include <cstring>

namespace corvane {

namespace {

bool isControl(uint8_t opcode) { return opcode >= 0x8; }

// Accepts 0x0-0x2 and 0x8-0xA; any reserved opcode is a protocol error.
bool isKnown(uint8_t opcode) { return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA); }

}  // namespace

// `bytes` is writable because the payload is unmasked in place. frame.payload then points into it
// and is valid only as long as the buffer is. On NeedMore nothing is written.
WsParse parseClientFrame(char* bytes, size_t size, size_t maxPayload, WsFrame& frame, size_t& consumed) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes);
    if (size < 2) {
        return WsParse::NeedMore;
    }
    const bool fin = (b[0] & 0x80) != 0;
    const uint8_t opcode = b[0] & 0x0f;
    const bool masked = (b[1] & 0x80) != 0;
    // No extension is negotiated, so reserved bits must be clear; clients
    // must mask.
    if ((b[0] & 0x70) != 0 || !masked || !isKnown(opcode)) {
        return WsParse::ProtocolError;
    }
    uint64_t length = b[1] & 0x7f;
    size_t header = 2;
    // Control frames may not be fragmented and carry at most 125 bytes.
    if (isControl(opcode) && (!fin || length > 125)) {
        return WsParse::ProtocolError;
    }
    if (length == 126) {
        if (size < 4) {
            return WsParse::NeedMore;
        }
        // Big-endian 16-bit length: bytes 0x01 0x00 give 256.
        length = (uint64_t{b[2]} << 8) | b[3];
        header = 4;
    } else if (length == 127) {
        if (size < 10) {
            return WsParse::NeedMore;
        }
        length = 0;
        for (int i = 0; i < 8; ++i) {
            length = (length << 8) | b[2 + i];
        }
        header = 10;
    }
    // Checked before waiting for the payload, so an oversized frame is refused without buffering
    // it.
    if (length > maxPayload) {
        return WsParse::TooBig;
    }
    // Header, four mask bytes, then the payload: a 5-byte text frame needs 2 + 4 + 5 = 11 bytes.
    if (size < header + 4 + length) {
        return WsParse::NeedMore;
    }
    char mask[4];
    std::memcpy(mask, bytes + header, 4);
    char* payload = bytes + header + 4;
    // Eight bytes at a time (the mask repeats every four), then the rest.
    uint64_t wide = 0;
    // Byte i of wide is mask[i % 4] in memory, so XOR with an 8-byte chunk matches the bytewise
    // loop whatever the host's endianness.
    for (int i = 0; i < 8; ++i) {
        std::memcpy(reinterpret_cast<char*>(&wide) + i, &mask[i & 3], 1);
    }
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t chunk = 0;
        std::memcpy(&chunk, payload + i, 8);
        chunk ^= wide;
        std::memcpy(payload + i, &chunk, 8);
    }
    for (; i < length; ++i) {
        payload[i] = static_cast<char>(payload[i] ^ mask[i & 3]);
    }
    frame.opcode = static_cast<WsOpcode>(opcode);
    frame.fin = fin;
    frame.payload = std::string_view(payload, static_cast<size_t>(length));
    consumed = header + 4 + static_cast<size_t>(length);
    return WsParse::Frame;
}

// Matches appendServerFrame's encodings: 200 bytes take 204, and 70000 take 70010.
size_t serverFrameSize(size_t size) { return size + (size < 126 ? 2 : size < 65536 ? 4 : 10); }

void appendServerFrame(std::string& out, WsOpcode opcode, std::string_view payload) {
    const size_t n = payload.size();
    // FIN is always set and no mask is used, as a server must send unmasked.
    out.push_back(static_cast<char>(0x80 | static_cast<uint8_t>(opcode)));
    if (n < 126) {
        out.push_back(static_cast<char>(n));
    } else if (n < 65536) {
        out.push_back(static_cast<char>(126));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n & 0xff));
    } else {
        out.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>((static_cast<uint64_t>(n) >> shift) & 0xff));
        }
    }
    out.append(payload);
}

void appendCloseFrame(std::string& out, WsClose code, std::string_view reason) {
    std::string payload;
    payload.push_back(static_cast<char>(static_cast<uint16_t>(code) >> 8));
    payload.push_back(static_cast<char>(static_cast<uint16_t>(code) & 0xff));
    // 123 bytes of reason plus the 2-byte code keep the payload within a control frame's 125.
    payload.append(reason.substr(0, 123));
    appendServerFrame(out, WsOpcode::Close, payload);
}

// SHA-1 of the key followed by the fixed GUID, base64-encoded.
std::string websocketAccept(std::string_view key) {
    static constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::string text(key);
    text.append(kGuid);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
    // Room for the base64 of the largest digest plus the terminating NUL that EVP_EncodeBlock
    // writes.
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(n));
}

}  // namespace corvane
