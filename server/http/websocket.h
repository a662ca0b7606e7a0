#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// The server's side of the WebSocket wire format (RFC 6455), without
// extensions: client frames are parsed and unmasked in place, server frames
// are appended to an output string so that many leave in one write.
enum class WsOpcode : uint8_t { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

// Close codes this server sends.
enum class WsClose : uint16_t { Normal = 1000, GoingAway = 1001, ProtocolError = 1002, PolicyViolation = 1008,
                                TooBig = 1009 };

struct WsFrame {
    WsOpcode opcode = WsOpcode::Continuation;
    bool fin = false;
    std::string_view payload;  // unmasked
};

enum class WsParse {
    Frame,          // `frame` is set, `consumed` bytes used
    NeedMore,       // no whole frame yet
    ProtocolError,  // not a valid client frame
    TooBig,         // payload over the limit
};

// Reads the client frame at the start of `bytes` (size `size`), unmasking
// its payload in place.
WsParse parseClientFrame(char* bytes, size_t size, size_t maxPayload, WsFrame& frame, size_t& consumed);

// Appends one unfragmented, unmasked server frame.
void appendServerFrame(std::string& out, WsOpcode opcode, std::string_view payload);
// Bytes appendServerFrame adds for a payload of `size` bytes.
size_t serverFrameSize(size_t size);
// A close frame with `code` and a short reason.
void appendCloseFrame(std::string& out, WsClose code, std::string_view reason = {});

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
std::string websocketAccept(std::string_view key);

}  // namespace corvane
