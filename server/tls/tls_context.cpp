#include "server/tls/tls_context.h"

#include "server/tls/tls_socket.h"

namespace corvane {

std::unique_ptr<asio::ssl::context> makeServerTlsContext(const std::string& certFile, const std::string& keyFile,
                                                         std::string& error) {
    auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                     asio::ssl::context::single_dh_use);
    // Idle connections then hold no read/write buffers: most rendezvous
    // sockets are idle most of the time.
    SSL_CTX_set_mode(ctx->native_handle(), SSL_MODE_RELEASE_BUFFERS);
    TlsSocket::prepareContext(ctx->native_handle());
    // Resumption goes by tickets; a server-side cache would keep a session
    // per client that connected with TLS 1.2.
    SSL_CTX_set_session_cache_mode(ctx->native_handle(), SSL_SESS_CACHE_OFF);
    boost::system::error_code ec;
    ctx->use_certificate_chain_file(certFile, ec);
    if (!ec) {
        ctx->use_private_key_file(keyFile, asio::ssl::context::pem, ec);
    }
    if (ec) {
        error = "cannot load TLS certificate/key: " + ec.message();
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx->native_handle()) != 1) {
        error = "TLS key does not match the certificate";
        return nullptr;
    }
    return ctx;
}

}  // namespace corvane
