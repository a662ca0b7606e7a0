// The host pipe as a byte stream between one server and one client at a time:
// a named pipe on Windows, a Unix domain socket on Linux. The message framing
// on top of it is the same on both (message.h).
#pragma once

#include "ipc/message.h"
#include "ipc/stop_signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvane::ipc {

// One connected end of the pipe. readExact runs on one thread; writeAll is
// called under the owner's write mutex; cancel may come from any thread.
class PipeConnection : public ByteSource {
public:
    enum class WriteResult { Ok, Failed, TimedOut };

    // Blocks until all bytes are read; false at end of stream, on failure,
    // after cancel() or when the stop signal the connection watches is set.
    bool readExact(void* buffer, size_t n) override = 0;
    // Writes every byte; timeoutMs < 0 waits without limit. A timed-out write
    // is cancelled before returning, so the stream is no longer usable.
    virtual WriteResult writeAll(const void* data, size_t size, int timeoutMs) = 0;
    // Wakes and fails every pending and later read and write.
    virtual void cancel() = 0;
};

// Who may open the pipe. Windows applies the SDDL DACL to each pipe instance,
// asked anew for each (the user of the session may change while the server
// runs); Linux checks the connecting process's user id (root always may).
struct PipeAccess {
    std::function<std::string()> dacl;
    std::function<bool(uint32_t uid)> allowUser;
};

struct AcceptOutcome {
    enum Kind { Connected, Stopped, Refused, Failed };
    Kind kind = Failed;
    std::unique_ptr<PipeConnection> client;
    // For Refused and Failed: the line for the service log.
    std::string detail;
    // For Refused: who was refused ("uid 1000"), so that one client that
    // keeps knocking fills the log with one line a minute; empty: unknown.
    std::string refusedClient;
};

// The server side. One client at a time: while an accepted connection is
// alive, further clients are refused with the pipe-busy answer.
class PipeListener {
public:
    virtual ~PipeListener() = default;
    // Blocks until a client is admitted or the stop signal is set. Called on
    // the server thread only.
    virtual AcceptOutcome accept() = 0;
};

std::unique_ptr<PipeListener> createPipeListener(const std::string& name, PipeAccess access, const StopSignal& stop);

struct ConnectOutcome {
    enum Kind { Connected, NotFound, Busy, Refused, Failed };
    Kind kind = Failed;
    std::unique_ptr<PipeConnection> connection;
};

// Opens the pipe; when it is busy, waits up to busyWaitMs for it to become
// free and tries once more. A server that is neither the system's (root,
// SYSTEM or Administrators) nor our own user's is hung up on (Refused).
ConnectOutcome connectPipe(const std::string& name, int busyWaitMs);

// The pipe name the worker serves and the plug-in opens.
std::string defaultPipeName();

}  // namespace corvane::ipc
