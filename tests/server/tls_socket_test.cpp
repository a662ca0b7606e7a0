// The server's TLS connection on loopback against an OpenSSL client: after
// a TLS 1.3 handshake the records are protected by Tls13Records (every
// suite, key updates, records split across reads, close_notify, forged
// records); TLS 1.2 stays with OpenSSL.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "server/core/net.h"
#include "server/tls/local_deploy.h"
#include "server/tls/tls_context.h"
#include "server/tls/tls_socket.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// An OpenSSL client whose records go out through `sendRecords`, so a test
// can cut them into pieces; it waits for the socket with poll.
class Client {
public:
    // Reads come straight from the socket, but every record OpenSSL seals goes into the memory BIO
    // out_ and reaches the wire only through sendRecords. The socket is non-blocking, so SSL_read
    // and SSL_do_handshake report WANT_READ and the client waits with poll. SSL_set_bio hands both
    // BIOs to ssl_, so SSL_free in the destructor frees them; BIO_NOCLOSE leaves the descriptor to
    // ::close.
    Client(int fd, SSL_CTX* ctx) : fd_(fd), ssl_(SSL_new(ctx)), out_(BIO_new(BIO_s_mem())) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        SSL_set_bio(ssl_, BIO_new_socket(fd, BIO_NOCLOSE), out_);
        SSL_set_connect_state(ssl_);
    }
    ~Client() {
        SSL_free(ssl_);
        ::close(fd_);
    }

    bool handshake() {
        for (;;) {
            // Each step's output (ClientHello, then Finished) is flushed before waiting, or the
            // server would never answer. Only WANT_READ is retried, because writes go to memory.
            const int rc = SSL_do_handshake(ssl_);
            sendRecords(0);
            if (rc == 1) {
                return true;
            }
            if (SSL_get_error(ssl_, rc) != SSL_ERROR_WANT_READ || !waitReadable()) {
                return false;
            }
        }
    }
    bool waitReadable() {
        pollfd p{fd_, POLLIN, 0};
        // Ten seconds at most; a timeout or a poll error counts as not readable and ends the
        // caller's loop.
        return ::poll(&p, 1, 10000) == 1;
    }
    // Sends what OpenSSL sealed, in pieces of `piece` bytes (0: at once).
    void sendRecords(size_t piece) {
        char* data = nullptr;
        // Reads the pending bytes without consuming them; BIO_reset below drops them all once
        // sent.
        const long n = BIO_get_mem_data(out_, &data);
        for (long at = 0; at < n;) {
            // Example: 40 pending bytes with piece 3 go out as thirteen sends of 3 and one of 1.
            const long size = piece ? std::min<long>(static_cast<long>(piece), n - at) : n - at;
            const ssize_t sent = ::send(fd_, data + at, static_cast<size_t>(size), MSG_NOSIGNAL);
            // A full socket buffer: wait until writable, then retry from the same offset.
            if (sent < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 10000);
                continue;
            }
            // Any other failure stops the loop; what was not sent is discarded by the reset.
            if (sent <= 0) {
                break;
            }
            at += sent;
        }
        (void)BIO_reset(out_);
    }
    void write(const std::string& text, size_t piece = 0) {
        // The whole text must be sealed in one call before its records are sent.
        ASSERT_EQ(SSL_write(ssl_, text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
        sendRecords(piece);
    }
    // Reads `n` bytes; fewer when the connection ends.
    std::string read(size_t n) {
        std::string text;
        char buffer[4096];
        while (text.size() < n) {
            // Never asks for more than is still missing, so it does not read past `n`.
            const int got = SSL_read(ssl_, buffer, static_cast<int>(std::min(n - text.size(), sizeof buffer)));
            if (got <= 0) {
                // Kept so readsCloseNotify can tell why the read ended.
                lastError_ = SSL_get_error(ssl_, got);
                if (lastError_ == SSL_ERROR_WANT_READ && waitReadable()) {
                    continue;
                }
                break;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }
    // Whether the server's close_notify ends the stream (not a reset).
    bool readsCloseNotify() {
        read(1);
        // SSL_ERROR_ZERO_RETURN comes only from a received close_notify; a reset, a timeout or a
        // bad record gives another error.
        return lastError_ == SSL_ERROR_ZERO_RETURN;
    }
    void updateKeys() {
        // Moves the client to new sending keys and asks the server to move too, so both directions
        // change; the KeyUpdate message leaves with the next write's sendRecords.
        ASSERT_EQ(SSL_key_update(ssl_, SSL_KEY_UPDATE_REQUESTED), 1);
    }
    void closeNotify() {
        SSL_shutdown(ssl_);
        sendRecords(0);
    }
    int fd() const { return fd_; }
    SSL* ssl() const { return ssl_; }

private:
    int fd_;
    SSL* ssl_;
    BIO* out_;
    int lastError_ = SSL_ERROR_NONE;
};

class TlsSocketTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps parallel runs of the suite in separate folders.
        folder_ = fs::temp_directory_path() / ("corvane-tls-socket-" + std::to_string(getpid()));
        // Writes the CA, certificate and key once for all tests of the suite.
        ASSERT_TRUE(prepareLocalDeployment(folder_.string()).ok);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    void SetUp() override {
        std::string error;
        server_ = makeServerTlsContext((folder_ / kLocalCertFile).string(), (folder_ / kLocalKeyFile).string(), error);
        ASSERT_TRUE(server_) << error;
        client_ = SSL_CTX_new(TLS_client_method());
        // The client trusts only the local CA and, with SSL_VERIFY_PEER, fails the handshake on
        // any other certificate.
        ASSERT_EQ(SSL_CTX_load_verify_locations(client_, (folder_ / kLocalCaFile).c_str(), nullptr), 1);
        SSL_CTX_set_verify(client_, SSL_VERIFY_PEER, nullptr);
    }
    void TearDown() override { SSL_CTX_free(client_); }

    // What the server side saw: whether its handshake succeeded, whether handedOver() was true
    // after it, and how many bytes it wrote back.
    struct Served {
        bool handshake = false;
        bool handedOver = false;
        size_t echoed = 0;
    };

    // Serves one connection that echoes what it reads until the stream
    // ends, then closes with close_notify; `script` runs the client.
    Served serveEcho(const std::function<void(Client&)>& script) {
        // The server coroutine runs on this thread's io_context while the client runs on its own
        // thread, so both sides make progress.
        asio::io_context io;
        // Port 0 lets the system pick a free port, read back below.
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        Served served;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                // Accepts exactly one connection; after that nothing else is queued, so io.run()
                // returns when this coroutine ends.
                TlsSocket tls(co_await acceptor.async_accept(asio::use_awaitable), server_->native_handle());
                served.handshake = co_await tls.handshake();
                served.handedOver = tls.handedOver();
                // Ends on the first error: the end of stream after the client's close_notify or a
                // record that fails to authenticate.
                for (boost::system::error_code ec; served.handshake && !ec;) {
                    char buffer[1000];
                    const size_t n =
                        co_await tls.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
                    if (n > 0) {
                        co_await asio::async_write(tls, asio::buffer(buffer, n),
                                                   asio::redirect_error(asio::use_awaitable, ec));
                        served.echoed += n;
                    }
                }
                // Sends the close_notify that readsCloseNotify expects.
                co_await tls.shutdown();
            },
            asio::detached);
        const uint16_t port = acceptor.local_endpoint().port();
        std::thread client([&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // An ASSERT here only leaves the lambda; the failure is still recorded and the thread
            // ends.
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            Client c(fd, client_);
            // SNI for the server and the name the certificate must carry for verification to pass.
            SSL_set_tlsext_host_name(c.ssl(), "localhost");
            SSL_set1_host(c.ssl(), "localhost");
            ASSERT_TRUE(c.handshake());
            script(c);
        });
        io.run();
        client.join();
        return served;
    }

    static fs::path folder_;
    std::unique_ptr<asio::ssl::context> server_;
    SSL_CTX* client_ = nullptr;
};

fs::path TlsSocketTest::folder_;

TEST_F(TlsSocketTest, Tls13RecordsAreHandedOverForEverySuite) {
    // The client offers one suite at a time, so the server must negotiate each in turn.
    for (const char* suite : {"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384", "TLS_CHACHA20_POLY1305_SHA256"}) {
        SCOPED_TRACE(suite);
        ASSERT_EQ(SSL_CTX_set_ciphersuites(client_, suite), 1);
        // 100000 bytes need several records, and the server reads them back 1000 bytes at a time.
        std::string big(100000, '\0');
        for (size_t i = 0; i < big.size(); ++i) {
            big[i] = static_cast<char>('a' + i % 23);
        }
        const Served served = serveEcho([&](Client& c) {
            c.write("hello");
            EXPECT_EQ(c.read(5), "hello");
            // Several records, one of them in single bytes.
            c.write(big);
            EXPECT_EQ(c.read(big.size()), big);
            // One byte per send, so the server receives records split across many reads.
            c.write("split into bytes", 1);
            EXPECT_EQ(c.read(16), "split into bytes");
            // Both directions move to new keys, twice.
            for (int round = 0; round < 2; ++round) {
                c.updateKeys();
                c.write("after update");
                EXPECT_EQ(c.read(12), "after update");
            }
            c.closeNotify();
            EXPECT_TRUE(c.readsCloseNotify());
        });
        EXPECT_TRUE(served.handshake);
        EXPECT_TRUE(served.handedOver);
        // 5 for "hello", 100000, 16 for the split text and 2 × 12 for the two "after update"
        // rounds.
        EXPECT_EQ(served.echoed, 5 + big.size() + 16 + 24);
    }
}

TEST_F(TlsSocketTest, ForgedRecordEndsTheConnection) {
    const Served served = serveEcho([](Client& c) {
        c.write("first");
        EXPECT_EQ(c.read(5), "first");
        // A record that claims to be application data but does not
        // authenticate under the client's key.
        std::string forged = "\x17\x03\x03";
        // These two bytes give a length of 40, matching the 40 filler bytes that follow.
        forged += static_cast<char>(0);
        forged += static_cast<char>(40);
        forged.append(40, 'x');
        // Sent raw past OpenSSL, so it is not sealed with the client's keys.
        ASSERT_EQ(::send(c.fd(), forged.data(), forged.size(), MSG_NOSIGNAL), static_cast<ssize_t>(forged.size()));
        c.write("never echoed");
        // Empty because the server ends the connection at the forged record instead of echoing.
        EXPECT_EQ(c.read(12), "");
    });
    EXPECT_TRUE(served.handedOver);
    // Only "first" was echoed before the forged record.
    EXPECT_EQ(served.echoed, 5u);
}

TEST_F(TlsSocketTest, Tls12StaysWithOpenSsl) {
    // Capping the client at TLS 1.2 forces that version; the 3-byte pieces below still go through
    // OpenSSL's record layer.
    SSL_CTX_set_max_proto_version(client_, TLS1_2_VERSION);
    const Served served = serveEcho([](Client& c) {
        c.write("over TLS 1.2", 3);
        EXPECT_EQ(c.read(12), "over TLS 1.2");
        c.closeNotify();
        EXPECT_TRUE(c.readsCloseNotify());
    });
    EXPECT_TRUE(served.handshake);
    EXPECT_FALSE(served.handedOver);
    EXPECT_EQ(served.echoed, 12u);
}

}  // namespace
}  // namespace corvane
