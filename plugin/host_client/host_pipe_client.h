// The plug-in's end of the host pipe: connects on demand, sends control
// requests and waits for their replies, receives encoded frames and forwards
// input events through a merging queue. There is no automatic reconnection:
// a broken connection stays broken until connect() is called again.
#pragma once

#include "ipc/pipe_transport.h"
#include "plugin/host_client/input_queue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

class HostPipeClient {
public:
    // Called on the reader thread, without any lock held.
    using FrameCallback = std::function<void(bool key, std::vector<uint8_t> data)>;

    static constexpr int kBusyWaitMs = 2000;
    static constexpr int kWriteTimeoutMs = 1500;

    explicit HostPipeClient(std::string pipeName = ipc::defaultPipeName());
    ~HostPipeClient();
    HostPipeClient(const HostPipeClient&) = delete;
    HostPipeClient& operator=(const HostPipeClient&) = delete;

    // True if connected, connecting first when not. UI thread.
    bool connect();
    // Stops both threads and closes the pipe. UI thread.
    void close();
    // Sends {"id":N,"cmd":"<command>"<fields>} and waits up to timeoutMs for
    // the reply with that id; fails at once when the connection breaks.
    // fields is empty or begins with a comma.
    std::optional<std::string> request(const std::string& command, const std::string& fields, int timeoutMs);
    void setFrameCallback(FrameCallback callback);
    // Queues one input event (JSON text) for the worker.
    void sendInput(std::string event);
    bool connected() const { return connected_; }

private:
    bool _write(ipc::MsgType type, const std::string& payload);
    void _readLoop();
    void _writeLoop();
    void _wakeRequests();

    const std::string pipeName_;
    std::unique_ptr<ipc::PipeConnection> pipe_;  // replaced only by connect/close
    std::atomic<bool> connected_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> writerRunning_{false};
    std::atomic<int32_t> nextId_{1};
    std::mutex writeMutex_;

    std::mutex repliesMutex_;
    std::condition_variable repliesChanged_;
    std::map<int32_t, std::string> replies_;

    std::mutex frameMutex_;
    FrameCallback onFrame_;

    std::mutex inputMutex_;
    std::condition_variable inputChanged_;
    InputQueue input_;

    std::thread reader_;
    std::thread writer_;
};

}  // namespace corvane
