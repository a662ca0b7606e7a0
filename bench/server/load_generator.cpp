/*
 * Drives many TLS WebSocket clients from one epoll loop and measures a server's relay and presence
 * latency with them. `open` starts a non-blocking TCP connect from a chosen loopback source
 * address. `onEvent` then moves each `LoadClient` through the TLS handshake, the HTTP upgrade and
 * registration until the server's reply gives it an ID. `relay` sends signal frames on a fixed
 * schedule, each stamped with its scheduled microsecond, while `Impl::run` tells `onText` which
 * result the arrivals count toward and until when. `Impl::clients` owns every client; `connect`
 * must come before `relay`, and the raw pointers handed out stay valid until `close` erases closed
 * clients.
 */
#include "load_generator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>
#include <string_view>

namespace corvane::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Send stamps and arrival times both come from this steady clock, so their difference is a
// latency; the values mean nothing outside this process.
int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// A client moves through these in order: TCP connected, then TLS done and upgrade sent, then 101
// received and register sent, then an ID received; `dispose` or an empty ID reply sets Closed from
// any stage.
enum class Stage { Connecting, Handshaking, Upgrading, Registering, Ready, Closed };

// An ICE candidate, as most relayed messages are; "t" is appended per message.
constexpr std::string_view kSignalBody =
    R"(,"data":{"kind":"candidate","candidate":"candidate:842163049 1 udp 1677729535 192.0.2.10 61001 typ srflx )"
    R"(raddr 10.0.0.2 rport 61001 generation 0","sdpMid":"0","sdpMLineIndex":0,"t":)";

constexpr uint8_t kText = 0x1;
constexpr uint8_t kClose = 0x8;
constexpr uint8_t kPing = 0x9;
constexpr uint8_t kPong = 0xA;

// A client frame: FIN, the opcode, and the payload masked with `key`.
void appendFrame(std::string& out, uint8_t opcode, std::string_view payload, uint32_t key) {
    // FIN is always set and the opcode is in the low bits, so every message is a single
    // unfragmented frame.
    out.push_back(static_cast<char>(0x80 | opcode));
    const size_t n = payload.size();
    if (n < 126) {
        // Client frames set the mask bit; 126 announces a 16-bit length and 127 a 64-bit one, both
        // big-endian, so a 300-byte payload gets 0xFE 0x01 0x2C.
        out.push_back(static_cast<char>(0x80 | n));
    } else if (n < 65536) {
        out.push_back(static_cast<char>(0x80 | 126));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n & 0xff));
    } else {
        out.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>((static_cast<uint64_t>(n) >> shift) & 0xff));
        }
    }
    // The key's bytes are taken in memory order and the XOR below uses that same order, so the
    // server recovers the payload from the four bytes as sent.
    char mask[4];
    std::memcpy(mask, &key, 4);
    out.append(mask, 4);
    const size_t start = out.size();
    out.append(payload);
    for (size_t i = 0; i < n; ++i) {
        out[start + i] = static_cast<char>(out[start + i] ^ mask[i & 3]);
    }
}

// The string value of "key" in a flat JSON text, or empty.
std::string_view stringField(std::string_view text, std::string_view key) {
    // Matches only `"key":"` with no whitespace, and the result points into `text`, so it lives
    // only as long as that buffer.
    const std::string quoted = "\"" + std::string(key) + "\":\"";
    const auto at = text.find(quoted);
    if (at == std::string_view::npos) {
        return {};
    }
    const auto begin = at + quoted.size();
    const auto end = text.find('"', begin);
    return end == std::string_view::npos ? std::string_view() : text.substr(begin, end - begin);
}

}  // namespace

struct LoadClient {
    int fd = -1;
    SSL* ssl = nullptr;
    Stage stage = Stage::Connecting;
    // One key per connection, used for every frame it sends.
    uint32_t maskKey = 0;
    std::string id;
    std::string in;   // plaintext received, not yet a whole frame
    std::string out;  // plaintext the socket did not take yet
    // Mirrors whether EPOLLOUT is registered, so `flush` calls `epoll_ctl` only when the need
    // changes.
    bool writeWanted = false;
    // False drops EPOLLIN, which is how a stalled receiver stops reading and lets the server's
    // queue for it grow.
    bool reading = true;
    // Answers are matched to queries first in, first out, so this queue must hold one entry per
    // unanswered query.
    std::deque<int64_t> presenceScheduled;  // per asked query, its scheduled time
    int64_t lastPresence = 0;                // when it last asked, in any run
};

struct LoadGenerator::Impl {
    int epoll = -1;
    // One context per CA file path, created on first use and freed in the destructor.
    std::map<std::string, SSL_CTX*> contexts;
    std::vector<std::unique_ptr<LoadClient>> clients;
    // Seed of the linear congruential sequence that gives each connection its mask key, the same
    // keys on every run.
    uint32_t nextMask = 0x9e3779b9u;

    // What text frames of the current run do when they arrive.
    struct Run {
        int64_t startedAt = 0;
        int64_t acceptUntil = 0;
        RelayResult* result = nullptr;
    };
    Run run;
    uint64_t framesSeen = 0;  // text frames received, for telling when the line is quiet

    // Every client pings the server every 10 s, as the application does (so
    // the server never has to ping them): one client after another round the
    // list, which spreads the pings evenly as independent clients would.
    static constexpr int64_t kKeepAliveMicros = 10'000'000;
    // Cursor round `clients` for the next ping; `keepAliveDue` is when that ping is due.
    size_t keepAliveNext = 0;
    int64_t keepAliveDue = 0;

    Impl() {
        epoll = epoll_create1(EPOLL_CLOEXEC);
        if (epoll < 0) {
            throw std::runtime_error("epoll_create1 failed");
        }
    }
    // Every SSL object is freed before the contexts it was made from.
    ~Impl() {
        for (auto& c : clients) {
            dispose(*c);
        }
        for (auto& [file, ctx] : contexts) {
            SSL_CTX_free(ctx);
        }
        ::close(epoll);
    }

    SSL_CTX* contextFor(const std::string& caFile) {
        // `operator[]` inserts a null entry on the first call for a file, which triggers the setup
        // below.
        auto& ctx = contexts[caFile];
        if (!ctx) {
            ctx = SSL_CTX_new(TLS_client_method());
            SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
            if (SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
                throw std::runtime_error("cannot load the CA file " + caFile);
            }
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
            // Partial writes let `flush` drop just the bytes written; the moving buffer is needed
            // because `out` may be reallocated between a retried `SSL_write` and the first try.
            SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
            SSL_CTX_set_read_ahead(ctx, 1);
        }
        return ctx;
    }

    // Recomputes the whole interest set from the stage and flags. It uses MOD, so the descriptor
    // must already have been added by `open`.
    void watch(LoadClient& c) {
        epoll_event ev{};
        ev.data.ptr = &c;
        // A non-blocking connect reports completion as writability, hence EPOLLOUT while
        // Connecting.
        const bool wantOut = c.stage == Stage::Connecting || c.writeWanted;
        ev.events = (c.reading ? EPOLLIN : 0u) | (wantOut ? EPOLLOUT : 0u);
        epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &ev);
    }

    // Can be called again: the reset fields make later calls only set Closed. The client stays in
    // `clients` until `close` erases it.
    void dispose(LoadClient& c) {
        if (c.ssl) {
            SSL_free(c.ssl);
            c.ssl = nullptr;
        }
        if (c.fd >= 0) {
            // A reset, not TIME_WAIT: thousands of closed connections would
            // slow every later bind and connect of the run.
            const linger reset{1, 0};
            setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(c.fd);
            c.fd = -1;
        }
        c.stage = Stage::Closed;
    }

    // Returns null when socket, bind or connect fails; the usual non-blocking result EINPROGRESS
    // counts as success.
    LoadClient* open(uint16_t port, SSL_CTX* ctx, uint32_t source) {
        auto c = std::make_unique<LoadClient>();
        c->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c->fd < 0) {
            return nullptr;
        }
        const int one = 1;
        setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The port is chosen at connect for the whole address pair, instead
        // of at bind among every port any source address holds.
        setsockopt(c->fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(source);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(c->fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            (::connect(c->fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
            ::close(c->fd);
            return nullptr;
        }
        c->ssl = SSL_new(ctx);
        SSL_set_fd(c->ssl, c->fd);
        // SNI and the certificate host check both use "localhost", so the server certificate must
        // name it.
        SSL_set_tlsext_host_name(c->ssl, "localhost");
        SSL_set1_host(c->ssl, "localhost");
        c->maskKey = nextMask = nextMask * 1664525u + 1013904223u;
        epoll_event ev{};
        ev.data.ptr = c.get();
        ev.events = EPOLLIN | EPOLLOUT;
        // Registered for both directions so the first event, whichever it is, finds the client
        // Connecting.
        epoll_ctl(epoll, EPOLL_CTL_ADD, c->fd, &ev);
        clients.push_back(std::move(c));
        return clients.back().get();
    }

    // Writes what it can; the rest waits in `out` for EPOLLOUT.
    void send(LoadClient& c, std::string_view data) {
        if (c.stage == Stage::Closed) {
            return;
        }
        if (!c.out.empty()) {
            c.out.append(data);
            return;
        }
        c.out.assign(data);
        flush(c);
    }

    void flush(LoadClient& c) {
        while (!c.out.empty()) {
            // At most 1 MiB per call, since `SSL_write` takes an int length.
            const int n = SSL_write(c.ssl, c.out.data(), static_cast<int>(std::min<size_t>(c.out.size(), 1 << 20)));
            if (n > 0) {
                c.out.erase(0, static_cast<size_t>(n));
                continue;
            }
            const int err = SSL_get_error(c.ssl, n);
            // Would-block leaves the rest in `out`; any other error disposes the client.
            if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) {
                break;
            }
            ERR_clear_error();
            dispose(c);
            return;
        }
        const bool want = !c.out.empty();
        if (want != c.writeWanted) {
            c.writeWanted = want;
            watch(c);
        }
    }

    // Drains the socket into `in`; false when the connection ended.
    bool receive(LoadClient& c) {
        char buffer[64 * 1024];
        for (;;) {
            const int n = SSL_read(c.ssl, buffer, sizeof buffer);
            if (n > 0) {
                c.in.append(buffer, static_cast<size_t>(n));
                continue;
            }
            const int err = SSL_get_error(c.ssl, n);
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                return true;
            }
            ERR_clear_error();
            return false;
        }
    }

    // Handles the whole frames in `in`.
    void frames(LoadClient& c) {
        // Parses server frames, which are unmasked, from `pos`. An incomplete header or payload
        // stops the loop, and the consumed prefix is erased once at the end. Example: 0x81 0x05
        // starts a 5-byte text frame of 7 bytes in all.
        size_t pos = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.in.data());
        while (c.in.size() - pos >= 2) {
            const size_t avail = c.in.size() - pos;
            const uint8_t opcode = bytes[pos] & 0x0f;
            uint64_t length = bytes[pos + 1] & 0x7f;
            size_t header = 2;
            if (length == 126) {
                if (avail < 4) {
                    break;
                }
                length = (uint64_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
                header = 4;
            } else if (length == 127) {
                if (avail < 10) {
                    break;
                }
                length = 0;
                for (int i = 0; i < 8; ++i) {
                    length = (length << 8) | bytes[pos + 2 + i];
                }
                header = 10;
            }
            if (avail < header + length) {
                break;
            }
            const std::string_view payload(c.in.data() + pos + header, length);
            if (opcode == kText) {
                onText(c, payload);
            } else if (opcode == kPing) {
                std::string pong;
                // A pong echoes the ping payload, masked as every client frame must be.
                appendFrame(pong, kPong, payload, c.maskKey);
                send(c, pong);
            } else if (opcode == kClose) {
                // Returns before the erase: the client is closed and its buffer no longer matters.
                dispose(c);
                return;
            }
            pos += header + length;
        }
        c.in.erase(0, pos);
    }

    // The first text frame while Registering is the registration reply; any other text counts only
    // during a run and until its grace ends.
    void onText(LoadClient& c, std::string_view text) {
        ++framesSeen;
        if (c.stage == Stage::Registering) {
            c.id = std::string(stringField(text, "id"));
            c.stage = c.id.empty() ? Stage::Closed : Stage::Ready;
            return;
        }
        RelayResult* r = run.result;
        if (!r) {
            return;
        }
        const int64_t now = nowMicros();
        if (now > run.acceptUntil) {
            return;
        }
        // Relayed signals end in `"t":<scheduled micros>}}`, so latency is arrival minus scheduled
        // time and includes any lateness of this generator.
        if (const auto at = text.rfind("\"t\":"); at != std::string_view::npos) {
            int64_t sent = 0;
            std::from_chars(text.data() + at + 4, text.data() + text.size(), sent);
            // A straggler of an earlier run is not this run's latency.
            if (sent >= run.startedAt) {
                r->latency.add(now - sent);
                ++r->delivered;
            }
            return;
        }
        // Elements of "online" are quoted IDs: two quotes each.
        const auto online = text.find("\"online\":[");
        if (online == std::string_view::npos || c.presenceScheduled.empty()) {
            return;
        }
        r->presenceLatency.add(now - c.presenceScheduled.front());
        c.presenceScheduled.pop_front();
        const auto end = text.find(']', online);
        // Skips the 10 characters of `"online":[`; ["a","b"] has 4 quotes, so 2 IDs are counted.
        const auto list = text.substr(online + 10, end - online - 10);
        r->presenceIdsAnswered += static_cast<uint64_t>(std::count(list.begin(), list.end(), '"')) / 2;
    }

    // One epoll event of a client, in whatever stage it is.
    void onEvent(LoadClient& c, uint32_t events) {
        if (c.stage == Stage::Closed) {
            return;
        }
        if (c.stage == Stage::Connecting) {
            int error = 0;
            socklen_t len = sizeof error;
            getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &len);
            if (error != 0 || (events & (EPOLLERR | EPOLLHUP))) {
                dispose(c);
                return;
            }
            c.stage = Stage::Handshaking;
            watch(c);
        }
        if (c.stage == Stage::Handshaking) {
            const int rc = SSL_connect(c.ssl);
            if (rc != 1) {
                const int err = SSL_get_error(c.ssl, rc);
                if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
                    ERR_clear_error();
                    dispose(c);
                }
                return;
            }
            c.stage = Stage::Upgrading;
            send(c,
                 "GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        }
        if (c.writeWanted && (events & EPOLLOUT)) {
            flush(c);
        }
        if (!c.reading || c.stage == Stage::Closed) {
            return;
        }
        // Frames that arrived together with the end of the connection are handled before it is
        // disposed.
        if (!receive(c)) {
            frames(c);
            dispose(c);
            return;
        }
        // Waits for the whole response header and checks only the status line; bytes after the
        // header stay in `in` for `frames` below.
        if (c.stage == Stage::Upgrading) {
            const auto end = c.in.find("\r\n\r\n");
            if (end == std::string::npos) {
                return;
            }
            if (c.in.compare(0, 12, "HTTP/1.1 101") != 0) {
                dispose(c);
                return;
            }
            c.in.erase(0, end + 4);
            c.stage = Stage::Registering;
            std::string frame;
            appendFrame(frame, kText, R"({"type":"register","ver":"1.0.58+58","plat":"windows"})", c.maskKey);
            send(c, frame);
        }
        if (c.stage == Stage::Registering || c.stage == Stage::Ready) {
            frames(c);
        }
    }

    // Spreads one ping per client over each 10 s: with 20,000 clients the step is 500 µs. Slots of
    // clients that are not Ready pass without a ping.
    void keepAlive(int64_t now) {
        if (clients.empty()) {
            return;
        }
        const int64_t step = std::max<int64_t>(1, kKeepAliveMicros / static_cast<int64_t>(clients.size()));
        // After a long blocking wait the pings missed are not sent in one burst.
        keepAliveDue = std::max(keepAliveDue, now - kKeepAliveMicros / 100);
        for (; keepAliveDue <= now; keepAliveDue += step) {
            LoadClient& c = *clients[keepAliveNext++ % clients.size()];
            if (c.stage == Stage::Ready) {
                std::string frame;
                appendFrame(frame, kPing, {}, c.maskKey);
                send(c, frame);
            }
        }
    }

    // Waits up to `timeoutMicros` for events and handles them.
    void pump(int64_t timeoutMicros) {
        keepAlive(nowMicros());
        epoll_event events[512];
        timespec ts{};
        timeoutMicros = std::max<int64_t>(timeoutMicros, 0);
        ts.tv_sec = timeoutMicros / 1000000;
        ts.tv_nsec = (timeoutMicros % 1000000) * 1000;
        const int n = epoll_pwait2(epoll, events, 512, &ts, nullptr);
        for (int i = 0; i < n; ++i) {
            onEvent(*static_cast<LoadClient*>(events[i].data.ptr), events[i].events);
        }
    }
};

LoadGenerator::LoadGenerator() : impl_(std::make_unique<Impl>()) {}
LoadGenerator::~LoadGenerator() = default;

// Keeps at most 256 clients between open and Ready, pumping in 10 ms waits until all have finished
// or the deadline passes. Failed opens still count toward `count`.
ClientGroup LoadGenerator::connect(uint16_t port, const std::string& caFile, size_t count, unsigned net) {
    SSL_CTX* ctx = impl_->contextFor(caFile);
    ClientGroup group;
    const auto start = Clock::now();
    // A bounded number of handshakes in flight keeps the accept queue sane.
    constexpr size_t kInFlight = 256;
    std::vector<LoadClient*> pending;
    size_t opened = 0;
    // 60 s plus 20 ms per client: 20,000 clients give 460 s.
    const auto deadline = start + std::chrono::seconds(60) + std::chrono::milliseconds(20 * count);
    while ((opened < count || !pending.empty()) && Clock::now() < deadline) {
        while (opened < count && pending.size() < kInFlight) {
            // 10,000 connections per source address: client 25,000 connects from 127.0.net.3.
            const uint32_t source = (127u << 24) | (net << 8) | static_cast<uint32_t>(1 + opened / 10000);
            ++opened;
            if (LoadClient* c = impl_->open(port, ctx, source)) {
                pending.push_back(c);
            }
        }
        impl_->pump(10000);
        // Ready clients move into the group with their IDs at the same index; Closed ones are
        // dropped here but stay in `clients` until `close`.
        std::erase_if(pending, [&](LoadClient* c) {
            if (c->stage == Stage::Ready) {
                group.clients.push_back(c);
                group.ids.push_back(c->id);
                return true;
            }
            return c->stage == Stage::Closed;
        });
    }
    for (LoadClient* c : pending) {
        impl_->dispose(*c);
    }
    group.connectSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return group;
}

// Besides the group's clients, the erase frees every client closed earlier, so no pointer to any
// closed client may be used afterwards.
void LoadGenerator::close(ClientGroup& group) {
    for (LoadClient* c : group.clients) {
        impl_->dispose(*c);
    }
    std::erase_if(impl_->clients, [](const auto& c) { return c->stage == Stage::Closed; });
    group.clients.clear();
    group.ids.clear();
}

// Requires at least as many receivers as senders; pair i sends to `receivers[i]`.
RelayResult LoadGenerator::relay(const RelayPlan& plan) {
    RelayResult result;
    Impl& g = *impl_;
    const size_t pairs = plan.senders.size();
    if (pairs == 0 || plan.messagesPerSecond <= 0) {
        return result;
    }
    std::vector<std::string> heads(pairs);
    for (size_t i = 0; i < pairs; ++i) {
        // Each message is this head plus its scheduled time and "}}", which closes the data object
        // and the message.
        heads[i] = R"({"type":"signal","to":")" + plan.receivers[i]->id + "\"" + std::string(kSignalBody);
    }
    if (plan.stalledReceiver) {
        plan.stalledReceiver->reading = false;
        g.watch(*plan.stalledReceiver);
    }
    // Two IDs a and b give {"type":"presence","ids":["a","b"]}.
    std::string presenceText = R"({"type":"presence","ids":[)";
    for (size_t i = 0; i < plan.presenceIds.size(); ++i) {
        presenceText += (i ? ",\"" : "\"") + plan.presenceIds[i] + "\"";
    }
    presenceText += "]}";

    // 2,500 messages per second gives 400 µs; starting 20 ms ahead keeps setup from making the
    // first sends late.
    const double interval = 1e6 / plan.messagesPerSecond;
    const int64_t start = nowMicros() + 20000;
    const int64_t end = start + std::chrono::duration_cast<std::chrono::microseconds>(plan.duration).count();
    const int64_t every = std::chrono::duration_cast<std::chrono::microseconds>(plan.presenceEvery).count();
    // Message k is due at start + k·interval and goes to pair k % pairs; 3 s at 2,500/s is 7,500
    // messages.
    const auto total = static_cast<uint64_t>(static_cast<double>(end - start) / interval);
    uint64_t stalledShare = 0;
    for (size_t j = 0; j < pairs; ++j) {
        if (plan.receivers[j] == plan.stalledReceiver) {
            // The stalled pair's round-robin share: 7,500 over 101 pairs is 74 each, and the first
            // 26 pairs get 75.
            stalledShare = total / pairs + (j < total % pairs ? 1 : 0);
        }
    }
    std::vector<int64_t> nextPresence(plan.presenceAskers.size());
    for (size_t a = 0; a < nextPresence.size(); ++a) {
        // Never sooner than `every` after the asker's query of an earlier
        // run: the server answers a client's presence only that often.
        nextPresence[a] = std::max(start + static_cast<int64_t>(a) * every / static_cast<int64_t>(nextPresence.size()),
                                   plan.presenceAskers[a]->lastPresence + every);
    }
    // Arrivals count until 2 s after the schedule ends.
    g.run = Impl::Run{start, end + 2000000, &result};

    // Due frames of one sender leave together; at most every kQuantum
    // unless something else woke the loop.
    constexpr int64_t kQuantum = 100;
    std::vector<std::string> batch(pairs);
    std::vector<size_t> touched;
    std::string plain;
    uint64_t k = 0;
    for (;;) {
        const int64_t now = nowMicros();
        // Queues every message due by now into its sender's batch, so frames due together leave in
        // one `send`.
        for (; k < total && start + static_cast<int64_t>(static_cast<double>(k) * interval) <= now; ++k) {
            const size_t pair = k % pairs;
            const int64_t scheduled = start + static_cast<int64_t>(static_cast<double>(k) * interval);
            plain.assign(heads[pair]);
            plain += std::to_string(scheduled);
            plain += "}}";
            if (batch[pair].empty()) {
                touched.push_back(pair);
            }
            appendFrame(batch[pair], kText, plain, plan.senders[pair]->maskKey);
        }
        for (const size_t pair : touched) {
            g.send(*plan.senders[pair], batch[pair]);
            batch[pair].clear();
        }
        touched.clear();
        int64_t wake = k < total ? start + static_cast<int64_t>(static_cast<double>(k) * interval) : g.run.acceptUntil;
        for (size_t a = 0; a < nextPresence.size(); ++a) {
            // The queued time is the schedule, not `now`, so presence latency includes any
            // lateness here; `lastPresence` carries into the next run.
            if (nextPresence[a] <= now && nextPresence[a] < end) {
                LoadClient& asker = *plan.presenceAskers[a];
                std::string frame;
                appendFrame(frame, kText, presenceText, asker.maskKey);
                asker.presenceScheduled.push_back(nextPresence[a]);
                asker.lastPresence = now;
                g.send(asker, frame);
                ++result.presenceAsked;
                nextPresence[a] += every;
            }
            if (nextPresence[a] < end) {
                wake = std::min(wake, nextPresence[a]);
            }
        }
        if (k >= total && now >= end) {
            // Everything offered; wait for the stragglers until the grace ends.
            const uint64_t expected = total - stalledShare;
            // Stops once every message to a reading receiver has arrived, or when the grace ends.
            if (result.delivered >= expected || now >= g.run.acceptUntil) {
                break;
            }
        }
        // Waits at least 100 µs even when something is overdue, unless an event wakes the loop
        // sooner.
        g.pump(std::max(wake, now + kQuantum) - now);
    }
    result.offered = total;
    result.seconds = static_cast<double>(end - start) / 1e6;
    // A cleared run makes `onText` ignore later arrivals, though they still raise `framesSeen`.
    g.run = Impl::Run{};
    // What is still on its way (from a server that fell behind) arrives now,
    // not in the next run.
    const int64_t drainUntil = nowMicros() + 30000000;
    // Starts one below the counter so the loop runs at least once, then repeats 500 ms windows
    // until one brings no text frame, for at most 30 s.
    for (uint64_t seen = g.framesSeen - 1; seen != g.framesSeen && nowMicros() < drainUntil;) {
        seen = g.framesSeen;
        const int64_t quietUntil = nowMicros() + 500000;
        while (nowMicros() < quietUntil) {
            g.pump(quietUntil - nowMicros());
        }
    }
    // Unanswered queries would otherwise be matched to the next run's answers.
    for (LoadClient* c : plan.presenceAskers) {
        c->presenceScheduled.clear();
    }
    if (plan.stalledReceiver) {
        // Reading again, the stalled receiver's backlog arrives while no run is active.
        plan.stalledReceiver->reading = true;
        g.watch(*plan.stalledReceiver);
    }
    return result;
}

}  // namespace corvane::bench
