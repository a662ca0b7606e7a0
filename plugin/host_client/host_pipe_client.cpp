/*
 * The plug-in's pipe client runs a reader thread that hands frames to the callback and files
 * replies by id for request(). A writer thread drains the input queue. Requests are written on the
 * caller's thread under writeMutex_, the same lock the writer thread takes, so messages never
 * interleave. A failed read, a write timeout or a failed input write clears connected_ and wakes
 * waiting requests so they return at once.
 */
#include "plugin/host_client/host_pipe_client.h"

#include "ipc/field_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace corvane {

using ipc::MsgType;

HostPipeClient::HostPipeClient(std::string pipeName) : pipeName_(std::move(pipeName)) {}

HostPipeClient::~HostPipeClient() { close(); }

bool HostPipeClient::connect() {
    if (connected_) {
        return true;
    }
    // Clears threads left joinable by a broken connection; assigning a new std::thread over a
    // joinable one would call std::terminate.
    close();
    ipc::ConnectOutcome outcome = ipc::connectPipe(pipeName_, kBusyWaitMs);
    if (outcome.kind != ipc::ConnectOutcome::Connected) {
        return false;
    }
    {
        std::lock_guard lock(writeMutex_);
        pipe_ = std::move(outcome.connection);
    }
    connected_ = true;
    running_ = true;
    reader_ = std::thread([this] { _readLoop(); });
    writerRunning_ = true;
    writer_ = std::thread([this] { _writeLoop(); });
    return true;
}

void HostPipeClient::close() {
    running_ = false;
    connected_ = false;
    writerRunning_ = false;
    {
        // The empty lock orders the flag change against the writer's predicate check. The writer
        // either sees writerRunning_ false or is already waiting and gets the notify, so no
        // wake-up is lost.
        std::lock_guard lock(inputMutex_);
    }
    inputChanged_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
    if (pipe_) {
        // The reader is joined only after the pipe is cancelled and waiters are woken; running_ is
        // already false, so its loop ends once its read returns.
        pipe_->cancel();
    }
    _wakeRequests();
    if (reader_.joinable()) {
        reader_.join();
    }
    {
        std::lock_guard lock(writeMutex_);
        pipe_.reset();
    }
    {
        // Ids never repeat, so replies that came too late can go.
        std::lock_guard lock(repliesMutex_);
        replies_.clear();
    }
    std::lock_guard lock(inputMutex_);
    input_.clear();
}

std::optional<std::string> HostPipeClient::request(const std::string& command, const std::string& fields,
                                                   int timeoutMs) {
    if (!connected_) {
        return std::nullopt;
    }
    // fetch_add gives every request a distinct id across threads, starting at 1.
    const int32_t id = nextId_.fetch_add(1);
    // For example, id 7 with command "start" and fields ",\"fps\":30" gives
    // {"id":7,"cmd":"start","fps":30}.
    std::string text = "{\"id\":";
    text += std::to_string(id);
    text += ",\"cmd\":\"";
    text += command;
    text += '"';
    text += fields;
    text += '}';
    if (!_write(MsgType::Request, text)) {
        return std::nullopt;
    }
    std::unique_lock lock(repliesMutex_);
    // The predicate also ends the wait on disconnect. A negative timeout is clamped to 0, which
    // checks once without waiting.
    const auto ready = [&] { return replies_.count(id) != 0 || !connected_; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    repliesChanged_.wait_until(lock, deadline, ready);
    const auto found = replies_.find(id);
    // On a timeout the reply may still arrive later; it stays in replies_ until close clears it.
    if (found == replies_.end()) {
        return std::nullopt;
    }
    std::string reply = std::move(found->second);
    replies_.erase(found);
    return reply;
}

void HostPipeClient::setFrameCallback(FrameCallback callback) {
    std::lock_guard lock(frameMutex_);
    onFrame_ = std::move(callback);
}

void HostPipeClient::sendInput(std::string event) {
    {
        std::lock_guard lock(inputMutex_);
        // Shedding still runs while disconnected, but the event itself is dropped.
        input_.offer(std::move(event), connected_);
    }
    inputChanged_.notify_one();
}

bool HostPipeClient::_write(MsgType type, const std::string& payload) {
    std::lock_guard lock(writeMutex_);
    if (!pipe_ || !connected_) {
        return false;
    }
    const auto message = ipc::encodeMessage(type, payload.data(), payload.size());
    const auto result = pipe_->writeAll(message.data(), message.size(), kWriteTimeoutMs);
    // Only a timeout marks the connection broken; any other failure just returns false.
    if (result == ipc::PipeConnection::WriteResult::TimedOut) {
        connected_ = false;
        _wakeRequests();
    }
    return result == ipc::PipeConnection::WriteResult::Ok;
}

void HostPipeClient::_readLoop() {
    ipc::Message message;
    uint32_t badLength = 0;
    while (running_ && ipc::readMessage(*pipe_, message, badLength) == ipc::ReadResult::Ok) {
        if (message.type == MsgType::Frame && !message.payload.empty()) {
            // A frame payload is one key-flag byte followed by the encoded data.
            const bool key = message.payload[0] != 0;
            std::vector<uint8_t> data(message.payload.begin() + 1, message.payload.end());
            FrameCallback callback;
            {
                std::lock_guard lock(frameMutex_);
                // The callback is copied under the lock and called outside it, so setFrameCallback
                // never waits on a running callback.
                callback = onFrame_;
            }
            if (callback) {
                callback(key, std::move(data));
            }
        } else if (message.type == MsgType::Reply) {
            std::string text(message.payload.begin(), message.payload.end());
            // A reply without an id reads as 0, which no request waits for since ids start at 1.
            const auto id = int32_t(ipc::readInt(text, "id", 0));
            {
                std::lock_guard lock(repliesMutex_);
                replies_[id] = std::move(text);
            }
            repliesChanged_.notify_all();
        }
    }
    connected_ = false;
    _wakeRequests();
}

void HostPipeClient::_writeLoop() {
    for (;;) {
        std::string event;
        {
            std::unique_lock lock(inputMutex_);
            inputChanged_.wait(lock, [&] { return !input_.empty() || !writerRunning_; });
            if (!writerRunning_) {
                return;
            }
            event = input_.takeFront();
        }
        // The thread ends on the first failed write; events still queued stay there until close
        // clears them.
        if (!_write(MsgType::Input, event)) {
            std::fputs("Corvane: input IPC write failed\n", stderr);
            connected_ = false;
            _wakeRequests();
            return;
        }
    }
}

void HostPipeClient::_wakeRequests() {
    {
        // The same empty-lock pattern as in close, so a request between its predicate check and
        // its wait still gets the notify.
        std::lock_guard lock(repliesMutex_);
    }
    repliesChanged_.notify_all();
}

}  // namespace corvane
