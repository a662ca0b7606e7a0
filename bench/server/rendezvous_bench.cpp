// Rendezvous benchmark against a real corvane-server on loopback.
//
//   bench_server_rendezvous [idle-connections] [pairs] [seconds]
//
// 1. Opens `idle-connections` registered WebSockets (TLS), spread over
//    source addresses 127.0.0.2.. so ports never run out, and reports the
//    server's resident memory per connection.
// 2. `pairs` sender/receiver pairs relay as fast as they can for `seconds`:
//    messages per second.
// 3. The same pairs at half that rate: relay latency p50/p99.
// The process's file-descriptor limit caps the connections (both the
// clients and the server live on this machine); the figure printed says how
// many were really held.
#include <utility>  // before Asio: Boost 1.74's awaitable.hpp needs it

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_server.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using Ws = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

struct Client {
    std::unique_ptr<Ws> ws;
    std::string id;
};

// Connects from 127.0.0.<2 + n / 20000> and registers; empty id on failure.
asio::awaitable<void> connectOne(asio::ssl::context& tls, uint16_t port, int n, Client& out) {
    auto ex = co_await asio::this_coro::executor;
    auto ws = std::make_unique<Ws>(ex, tls);
    try {
        auto& sock = beast::get_lowest_layer(*ws).socket();
        sock.open(tcp::v4());
        sock.bind(tcp::endpoint(asio::ip::make_address_v4(0x7f000002u + static_cast<unsigned>(n / 20000)), 0));
        co_await sock.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), asio::use_awaitable);
        SSL_set_tlsext_host_name(ws->next_layer().native_handle(), "localhost");
        co_await ws->next_layer().async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
        co_await ws->async_handshake("localhost", "/ws", asio::use_awaitable);
        ws->text(true);
        co_await ws->async_write(asio::buffer(std::string(R"({"type":"register"})")), asio::use_awaitable);
        beast::flat_buffer buffer;
        co_await ws->async_read(buffer, asio::use_awaitable);
        out.id = Json::parse(beast::buffers_to_string(buffer.cdata()))["id"];
        out.ws = std::move(ws);
    } catch (const std::exception&) {
    }
}

std::vector<Client> connectMany(asio::io_context& io, asio::ssl::context& tls, uint16_t port, int count) {
    std::vector<Client> clients(static_cast<size_t>(count));
    // A bounded number of handshakes in flight keeps the accept queue sane.
    constexpr int kInFlight = 200;
    std::atomic<int> next{0};
    for (int w = 0; w < kInFlight; ++w) {
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                for (int n = next++; n < count; n = next++) {
                    co_await connectOne(tls, port, n, clients[static_cast<size_t>(n)]);
                }
            },
            asio::detached);
    }
    io.restart();
    io.run();
    return clients;
}

struct RelayResult {
    uint64_t delivered = 0;
    std::vector<double> latenciesMs;
};

// Each sender sends `perSecond` messages per second (0: as fast as the
// socket takes them) to its receiver until `deadline`.
RelayResult relay(asio::io_context& io, std::vector<Client>& senders, std::vector<Client>& receivers,
                  std::chrono::seconds duration, double perSecond) {
    RelayResult result;
    const auto start = Clock::now();
    const auto deadline = start + duration;
    for (size_t i = 0; i < senders.size(); ++i) {
        asio::co_spawn(
            io,
            [&, i]() -> asio::awaitable<void> {
                auto& ws = *senders[i].ws;
                asio::steady_timer pace(co_await asio::this_coro::executor);
                const std::string head = R"({"type":"signal","to":")" + receivers[i].id + R"(","data":{"t":)";
                for (uint64_t n = 0; Clock::now() < deadline; ++n) {
                    if (perSecond > 0) {
                        pace.expires_at(start + std::chrono::microseconds(static_cast<int64_t>(n * 1e6 / perSecond)));
                        co_await pace.async_wait(asio::use_awaitable);
                    }
                    const auto t = std::chrono::duration_cast<std::chrono::microseconds>(
                                       Clock::now().time_since_epoch())
                                       .count();
                    co_await ws.async_write(asio::buffer(head + std::to_string(t) + "}}"), asio::use_awaitable);
                }
            },
            asio::detached);
        asio::co_spawn(
            io,
            [&, i]() -> asio::awaitable<void> {
                auto& ws = *receivers[i].ws;
                beast::flat_buffer buffer;
                boost::system::error_code ec;
                beast::get_lowest_layer(ws).expires_at(deadline + std::chrono::seconds(2));
                for (;;) {
                    buffer.clear();
                    co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
                    if (ec) {
                        co_return;
                    }
                    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                                         Clock::now().time_since_epoch())
                                         .count();
                    const auto sent = Json::parse(beast::buffers_to_string(buffer.cdata()))["data"]["t"].get<int64_t>();
                    ++result.delivered;
                    result.latenciesMs.push_back(static_cast<double>(now - sent) / 1000.0);
                }
            },
            asio::detached);
    }
    io.restart();
    io.run_until(deadline + std::chrono::seconds(3));
    return result;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    int idle = argc > 1 ? std::stoi(argv[1]) : 10000;
    const int pairs = argc > 2 ? std::stoi(argv[2]) : 50;
    const auto seconds = std::chrono::seconds(argc > 3 ? std::stoi(argv[3]) : 5);

    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    const int fdRoom = static_cast<int>(limit.rlim_cur) - 2 * pairs - 200;
    if (idle > fdRoom) {
        std::printf("file-descriptor limit %llu: holding %d idle connections instead of %d\n",
                    static_cast<unsigned long long>(limit.rlim_cur), fdRoom, idle);
        idle = fdRoom;
    }

    // The server inherits the raised limit.
    corvane::test::TestServer server({"--ws-rate", "1000000", "--ws-burst", "1000000", "--max-connections", "1000000"});
    asio::io_context io(1);
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.load_verify_file(server.caFile());
    tls.set_verify_mode(asio::ssl::verify_peer);

    const long before = residentKiB(server.pid());
    auto t0 = Clock::now();
    auto idleClients = connectMany(io, tls, server.port(), idle);
    const double connectSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const auto held = std::count_if(idleClients.begin(), idleClients.end(), [](const Client& c) { return c.ws != nullptr; });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long after = residentKiB(server.pid());
    std::printf("idle: %ld registered connections held (%.1f s to open), server RSS %ld MiB -> %ld MiB, "
                "%.1f KiB per connection\n",
                static_cast<long>(held), connectSeconds, before / 1024, after / 1024,
                held ? static_cast<double>(after - before) / static_cast<double>(held) : 0.0);

    auto senders = connectMany(io, tls, server.port(), pairs);
    auto receivers = connectMany(io, tls, server.port(), pairs);
    const auto full = relay(io, senders, receivers, seconds, 0);
    const double rate = static_cast<double>(full.delivered) / static_cast<double>(seconds.count());
    std::printf("relay at full load: %d pairs, %.0f messages/s, latency p50 %.2f ms p99 %.2f ms\n", pairs, rate,
                percentile(full.latenciesMs, 0.5), percentile(full.latenciesMs, 0.99));

    auto senders2 = connectMany(io, tls, server.port(), pairs);
    auto receivers2 = connectMany(io, tls, server.port(), pairs);
    const auto half = relay(io, senders2, receivers2, seconds, rate / 2 / pairs);
    std::printf("relay at half load: %.0f messages/s offered, %.0f delivered, latency p50 %.2f ms p99 %.2f ms\n",
                rate / 2, static_cast<double>(half.delivered) / static_cast<double>(seconds.count()),
                percentile(half.latenciesMs, 0.5), percentile(half.latenciesMs, 0.99));
    return 0;
}
