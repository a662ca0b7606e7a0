// qx-host-svc-probe: asks a running worker one control request over its pipe
// and prints the reply, to check by hand (or from a script) that the host
// service answers.
//   qx-host-svc-probe [command [fields]]   e.g.  qx-host-svc-probe stats
#include "ipc/field_reader.h"
#include "ipc/message.h"
#include "ipc/pipe_transport.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace corvane::ipc;
    const std::string command = argc > 1 ? argv[1] : "ping";
    const std::string fields = argc > 2 ? argv[2] : "";
    ConnectOutcome outcome = connectPipe(defaultPipeName(), 2000);
    if (outcome.kind != ConnectOutcome::Connected) {
        static const char* const reasons[] = {"connected", "not found", "busy", "refused", "failed"};
        std::fprintf(stderr, "%s: %s\n", defaultPipeName().c_str(), reasons[outcome.kind]);
        return 2;
    }
    const std::string request = "{\"id\":1,\"cmd\":\"" + command + "\"" + fields + "}";
    const auto bytes = encodeMessage(MsgType::Request, request.data(), request.size());
    if (outcome.connection->writeAll(bytes.data(), bytes.size(), 1500) != PipeConnection::WriteResult::Ok) {
        std::fprintf(stderr, "write failed\n");
        return 2;
    }
    Message message;
    uint32_t badLength = 0;
    while (readMessage(*outcome.connection, message, badLength) == ReadResult::Ok) {
        if (message.type == MsgType::Reply) {
            std::fwrite(message.payload.data(), 1, message.payload.size(), stdout);
            std::fputc('\n', stdout);
            const std::string reply(message.payload.begin(), message.payload.end());
            return readBool(reply, "ok", false) ? 0 : 1;
        }
    }
    std::fprintf(stderr, "no reply\n");
    return 2;
}
