/*
 * Entry point: the parsed command line chooses help (exit 0), an error (exit 2), preparing a local
 * TLS deployment, or serving. Serving initialises the crypto library, starts the server and prints
 * the bound port, then blocks in run; any failure before that exits with 1.
 */
#include "server/core/net.h"

#include <cstdio>
#include <filesystem>

#include "server/core/config.h"
#include "server/core/crypto.h"
#include "server/core/log.h"
#include "server/core/server.h"
#include "server/tls/local_deploy.h"

namespace {

// Prints absolute paths, so the printed lines work from any directory.
int localDeploy(const std::string& folder) {
    const auto result = corvane::prepareLocalDeployment(folder);
    if (!result.ok) {
        std::fprintf(stderr, "corvane-server: %s\n", result.error.c_str());
        return 1;
    }
    const auto dir = std::filesystem::absolute(folder);
    std::printf("%s the local CA; issued a certificate for localhost, 127.0.0.1 and ::1.\n",
                result.createdCa ? "Created" : "Kept");
    std::printf("CA certificate (tell the application to trust this file): %s\n",
                (dir / corvane::kLocalCaFile).c_str());
    // The variable the application reads, ready to export.
    std::printf("CORVANE_EXTRA_CA_FILE=%s\n", (dir / corvane::kLocalCaFile).c_str());
    std::printf("Start the server with:\n  corvane-server --tls-cert %s --tls-key %s --listen 127.0.0.1:8443 "
                "--data-dir %s --auto-verify\n",
                (dir / corvane::kLocalCertFile).c_str(), (dir / corvane::kLocalKeyFile).c_str(),
                (dir / "data").c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = corvane::parseCommandLine(argc, argv);
    using Mode = corvane::ParsedCommandLine::Mode;
    switch (parsed.mode) {
        case Mode::Help:
            std::printf("%s", parsed.text.c_str());
            return 0;
        case Mode::Error:
            std::fprintf(stderr, "corvane-server: %s\n", parsed.text.c_str());
            return 2;
        case Mode::LocalDeploy:
            return localDeploy(parsed.localDeployDir);
        case Mode::Serve:
            break;
    }
    // Runs before the server is built, and a failure stops startup.
    if (!corvane::initCrypto()) {
        corvane::logError("libsodium failed to initialise");
        return 1;
    }
    corvane::Server server(parsed.config);
    if (!server.start()) {
        return 1;
    }
    // The line tests and scripts wait for (the port is the real one when 0 was asked).
    std::printf("corvane-server listening on port %u\n", static_cast<unsigned>(server.port()));
    // Flushed at once because stdout may be a fully buffered pipe, and a waiting script would not
    // see the line otherwise.
    std::fflush(stdout);
    server.run();
    return 0;
}
