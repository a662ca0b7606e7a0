// The worker's parts wired together: the pipe server, the message handler,
// the injector and the capture. On a client's departure everything it left
// behind is undone: held input released, capture stopped.
#pragma once

#include "ipc/pipe_transport.h"
#include "service/host_input_injector.h"
#include "service/host_pipe_server.h"
#include "service/worker_message_handler.h"

#include <string>
#include <vector>

namespace corvane {

class CaptureControl;
class DesktopSwitcher;
class InputSink;
class ServiceLog;

class Worker {
public:
    // desktop is null when the worker does not follow the input desktop.
    Worker(ServiceLog& log, CaptureControl& capture, InputSink& sink, DesktopSwitcher* desktop);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void start(const ipc::StopSignal& stop, const std::string& pipeName, ipc::PipeAccess access);
    // Set the stop signal first: stops the capture, then the pipe server.
    void stop();

    HostPipeServer& server() { return server_; }

private:
    void _onConnection(bool connected);

    CaptureControl& capture_;
    DesktopSwitcher* desktop_;
    HostInputInjector injector_;
    HostPipeServer server_;
    WorkerMessageHandler handler_;
};

// The pipe's access rule for the worker: SYSTEM/root, Administrators, the
// worker's own user and the user of the session it serves (on Linux the
// active seat's).
ipc::PipeAccess workerPipeAccess();

// The pipe's DACL: full access for SYSTEM and Administrators, read and write
// for each user given as a SID string ("S-1-5-21-…"). Any interactive user
// is not enough: a user of another session could drive a worker that can
// reach the secure desktop. Empty strings, SYSTEM itself, repeats and
// anything that is not a SID are left out.
std::string workerPipeDacl(const std::vector<std::string>& userSids);

}  // namespace corvane
