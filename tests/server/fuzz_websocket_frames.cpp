// Fuzz target: client WebSocket frames, parsed one after another as the
// rendezvous connection does, with the server's message size limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/http/websocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    for (;;) {
        WsFrame frame;
        size_t used = 0;
        if (parseClientFrame(bytes.data() + pos, bytes.size() - pos, 64 * 1024, frame, used) != WsParse::Frame) {
            break;
        }
        const char* begin = bytes.data() + pos;
        if (used == 0 || used > bytes.size() - pos || frame.payload.data() < begin ||
            frame.payload.data() + frame.payload.size() > begin + used) {
            __builtin_trap();
        }
        pos += used;
    }
    return 0;
}
