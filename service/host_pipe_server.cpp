/*
 * Serves one pipe client at a time on its own thread, passing each received message to onMessage_
 * and reporting arrivals and departures through onConnection_. Other threads send through send and
 * sendFrame, which write to the current client under writeMutex_ and fail when none is connected.
 * start must come before any traffic. stop joins the thread before dropping the listener that the
 * thread uses.
 */
#include "service/host_pipe_server.h"

#include "service/service_log.h"

#include <cstring>

namespace corvane {

using ipc::AcceptOutcome;
using ipc::MsgType;

HostPipeServer::HostPipeServer(ServiceLog& log) : log_(log) {}

HostPipeServer::~HostPipeServer() { stop(); }

// The stop signal is kept by pointer, so it must outlive the server.
void HostPipeServer::start(const ipc::StopSignal& stop, std::string name, ipc::PipeAccess access) {
    stop_ = &stop;
    name_ = std::move(name);
    access_ = std::move(access);
    // Created here so that the pipe is there for clients once start returns.
    listener_ = ipc::createPipeListener(name_, access_, stop);
    running_ = true;
    thread_ = std::thread([this] { _run(); });
}

void HostPipeServer::stop() {
    // The loop notices this only after the blocking accept or read it is in returns.
    running_ = false;
    if (thread_.joinable()) {
        thread_.join();
    }
    listener_.reset();
}

bool HostPipeServer::send(MsgType type, const void* payload, size_t size) {
    // The length field counts the type byte as well as the payload, hence the one extra byte.
    if (size + 1 > ipc::kMaxMessageLength) {
        return false;
    }
    return _write(ipc::encodeMessage(type, payload, size));
}

bool HostPipeServer::sendFrame(bool key, const uint8_t* data, size_t size) {
    // Two extra bytes: the type and the key flag.
    if (size + 2 > ipc::kMaxMessageLength) {
        return false;
    }
    // Built in place: frames are the bulk of the traffic, one copy is enough.
    std::vector<uint8_t> message = ipc::encodeMessage(MsgType::Frame, nullptr, 0);
    // Little-endian length, e.g. a 1000-byte frame gives 1002, stored as 0xEA, 0x03, 0, 0.
    const uint32_t length = uint32_t(size + 2);
    message[0] = uint8_t(length);
    message[1] = uint8_t(length >> 8);
    message[2] = uint8_t(length >> 16);
    message[3] = uint8_t(length >> 24);
    message.resize(ipc::kLengthFieldSize + 2 + size);
    message[ipc::kLengthFieldSize + 1] = key ? 1 : 0;
    if (size > 0) {
        std::memcpy(message.data() + ipc::kLengthFieldSize + 2, data, size);
    }
    return _write(message);
}

bool HostPipeServer::_write(const std::vector<uint8_t>& message) {
    // The mutex keeps messages from different threads from interleaving and keeps client_ from
    // changing mid-write; -1 waits until the write ends or the connection is cancelled.
    std::lock_guard lock(writeMutex_);
    if (!client_) {
        return false;
    }
    return client_->writeAll(message.data(), message.size(), -1) == ipc::PipeConnection::WriteResult::Ok;
}

void HostPipeServer::_run() {
    // _serve blocks for the whole session, so the next client is accepted only after the current
    // one leaves.
    while (running_ && !stop_->isSet()) {
        AcceptOutcome outcome = listener_->accept();
        switch (outcome.kind) {
        case AcceptOutcome::Stopped:
            return;
        case AcceptOutcome::Failed:
            log_.write("%s", outcome.detail.c_str());
            // A failed accept is retried after a second, unless the stop signal comes in that
            // time.
            if (stop_->waitFor(1000)) {
                return;
            }
            continue;
        case AcceptOutcome::Refused:
            if (!outcome.detail.empty() && _refusalWorthLogging(outcome.refusedClient)) {
                log_.write("%s", outcome.detail.c_str());
            }
            continue;
        case AcceptOutcome::Connected:
            _serve(*outcome.client);
            break;
        }
    }
}

// Refusals without a client name are always logged. A named client is logged at most once per
// kRefusalLogInterval. When a new name arrives and the table is full, the table is emptied, which
// bounds its size.
bool HostPipeServer::_refusalWorthLogging(const std::string& client) {
    if (client.empty()) {
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto last = refusalsLogged_.find(client);
    if (last != refusalsLogged_.end() && now - last->second < kRefusalLogInterval) {
        return false;
    }
    if (last == refusalsLogged_.end() && refusalsLogged_.size() >= kMaxRefusedClients) {
        refusalsLogged_.clear();
    }
    refusalsLogged_[client] = now;
    return true;
}

void HostPipeServer::_serve(ipc::PipeConnection& client) {
    {
        std::lock_guard lock(writeMutex_);
        client_ = &client;
    }
    // Writers can reach the client as soon as client_ is set, before the connection handler runs.
    connected_ = true;
    if (onConnection_) {
        onConnection_(true);
    }
    log_.write("IPC: клиент подключился");

    ipc::Message message;
    uint32_t badLength = 0;
    while (running_) {
        const ipc::ReadResult result = ipc::readMessage(client, message, badLength);
        if (result == ipc::ReadResult::BadLength) {
            // A bad length leaves the stream's framing unknown, so the client is dropped rather
            // than read on.
            log_.write("IPC: подозрительная длина кадра %u — рву клиента", badLength);
            break;
        }
        if (result != ipc::ReadResult::Ok) {
            break;
        }
        if (onMessage_) {
            onMessage_(message.type, message.payload.data(), message.payload.size());
        }
    }

    // Wake a writer blocked on this client before the handler stops the
    // capture (whose sender may be in such a write) and before taking the
    // write mutex.
    client.cancel();
    connected_ = false;
    if (onConnection_) {
        onConnection_(false);
    }
    log_.write("IPC: клиент отключился");
    // Cleared under the mutex, so no writer still holds the connection when _serve returns and its
    // owner can destroy it.
    std::lock_guard lock(writeMutex_);
    client_ = nullptr;
}

}  // namespace corvane
