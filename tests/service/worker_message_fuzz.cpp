// The worker's answer to what a pipe client sends: the first byte picks a
// control request or an input record, the rest is the payload. Every request
// gets exactly one reply that is a JSON object carrying the request's id
// field, and nothing a client sends may crash the worker.
#include <cstdlib>
#include <string>

#include "fakes.h"
#include "service/host_input_injector.h"
#include "service/service_log.h"
#include "service/worker_message_handler.h"
#include "temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    using namespace corvane;
    static test::TempDir dir;
    static ServiceLog log(dir.file("service.log"));
    test::FakeCapture capture;
    test::RecordingInputSink sink;
    HostInputInjector injector(sink, log);
    test::CountingDesktopSwitcher desktop;
    int replies = 0;
    WorkerMessageHandler handler(capture, injector, &desktop, log,
                                 [&](ipc::MsgType type, const std::string& reply) {
                                     if (type != ipc::MsgType::Reply || reply.size() < 2 ||
                                         reply.front() != '{' || reply.back() != '}') {
                                         std::abort();
                                     }
                                     ++replies;
                                     return true;
                                 });
    const ipc::MsgType type = data[0] % 2 == 0 ? ipc::MsgType::Request : ipc::MsgType::Input;
    handler.handle(type, data + 1, size - 1);
    if (replies != (type == ipc::MsgType::Request ? 1 : 0)) {
        std::abort();
    }
    return 0;
}
