// The worker's end of the host pipe: one server thread accepts one client at
// a time, reads its messages and hands them to the message handler; any
// thread may send whole messages to the current client.
#pragma once

#include "ipc/message.h"
#include "ipc/pipe_transport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace corvane {

class ServiceLog;

class HostPipeServer {
public:
    // Called on the server thread for every complete message.
    using MessageHandler = std::function<void(ipc::MsgType type, const uint8_t* payload, size_t size)>;
    // Called on the server thread: true when a client connected, false when it left.
    using ConnectionHandler = std::function<void(bool connected)>;

    explicit HostPipeServer(ServiceLog& log);
    ~HostPipeServer();
    HostPipeServer(const HostPipeServer&) = delete;
    HostPipeServer& operator=(const HostPipeServer&) = delete;

    // Handlers are given before start.
    void setMessageHandler(MessageHandler handler) { onMessage_ = std::move(handler); }
    void setConnectionHandler(ConnectionHandler handler) { onConnection_ = std::move(handler); }

    // The stop signal must outlive the server; setting it wakes every wait of
    // the server thread.
    void start(const ipc::StopSignal& stop, std::string name, ipc::PipeAccess access);
    // Set the stop signal first; joins the server thread.
    void stop();

    // One message to the current client; false when none is connected, the
    // payload is over the limit or the write fails. Thread-safe.
    bool send(ipc::MsgType type, const void* payload, size_t size);
    // A Frame message: key-frame flag byte, then the access unit.
    bool sendFrame(bool key, const uint8_t* data, size_t size);
    bool connected() const { return connected_; }

private:
    void _run();
    void _serve(ipc::PipeConnection& client);
    bool _write(const std::vector<uint8_t>& message);
    // Whether a refusal of this client goes into the log now.
    bool _refusalWorthLogging(const std::string& client);

    static constexpr std::chrono::minutes kRefusalLogInterval{1};
    static constexpr size_t kMaxRefusedClients = 256;

    ServiceLog& log_;
    MessageHandler onMessage_;
    ConnectionHandler onConnection_;
    const ipc::StopSignal* stop_ = nullptr;
    std::string name_;
    ipc::PipeAccess access_;
    std::atomic<bool> running_{false};
    std::atomic<bool> connected_{false};
    std::mutex writeMutex_;
    ipc::PipeConnection* client_ = nullptr;  // guarded by writeMutex_
    std::unique_ptr<ipc::PipeListener> listener_;
    std::thread thread_;
    // Server thread only.
    std::map<std::string, std::chrono::steady_clock::time_point> refusalsLogged_;
};

}  // namespace corvane
