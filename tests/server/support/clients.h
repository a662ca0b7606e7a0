#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace corvane::test {

struct HttpResult {
    int status = 0;  // 0: the request failed (connection, TLS)
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
};

// One HTTPS request to 127.0.0.1:`port`, verifying the server against `caFile`.
HttpResult httpsRequest(uint16_t port, const std::string& caFile, const std::string& method, const std::string& target,
                        const std::string& body = {}, const std::map<std::string, std::string>& headers = {});

// A WebSocket client over TLS to "/ws". A background thread reads all the
// time, so receive() can wait with a timeout.
class WsClient {
public:
    WsClient(uint16_t port, const std::string& caFile);
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    void send(const std::string& text);
    void sendBinary(const std::string& bytes);
    // The next text frame, or nullopt on timeout or when the connection ended.
    std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True once the server closed the connection (waits up to `timeout`).
    bool waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Stops reading from the socket, as a stuck client would.
    void stopReading();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::test
