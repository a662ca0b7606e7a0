/*
 * Builds and runs the server process. The constructor makes one single-threaded io_context per
 * configured thread, the timer wheel and the hashing pool. start then creates TLS, storage, the
 * accounts API, the router and the listener in that order, stopping at the first failure. run,
 * which dereferences what start built, spawns the accept and housekeeping coroutines on the first
 * context and runs each other context on a thread of its own.
 */
#include "server/core/server.h"

#include <filesystem>

#include "server/cluster/cluster_router.h"
#include "server/cluster/redis_url.h"
#include "server/core/crypto.h"
#include "server/core/log.h"
#include "server/http/connection.h"
#include "server/rendezvous/local_router.h"
#include "server/tls/tls_context.h"

namespace corvane {

namespace {

constexpr auto kHousekeepingInterval = std::chrono::minutes(10);

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Server::Server(ServerConfig config) : config_(std::move(config)) {
    for (int i = 0; i < config_.threads; ++i) {
        // A concurrency hint of 1 tells Asio that each context is run by a single thread.
        ios_.push_back(std::make_unique<asio::io_context>(1));
    }
    wheel_ = std::make_unique<TimerWheel>(mainIo());
    hashing_ = std::make_unique<BoundedPool>(static_cast<size_t>(config_.limits.hashThreads),
                                             static_cast<size_t>(config_.limits.hashQueue));
}

Server::~Server() {
    // Teardown order matters: pending handlers own suspended request and
    // connection coroutines. The pools that may hold them go first, the
    // network context (whose sockets they own) last, while storage and
    // metrics still exist.
    acceptor_.reset();
    blocking_.reset();
    hashing_.reset();
    router_.reset();
    wheel_.reset();
    // Clearing the contexts last destroys their remaining handlers and the sockets those handlers
    // own.
    ios_.clear();
}

bool Server::start() {
    std::string error;
    tls_ = makeServerTlsContext(config_.tlsCert, config_.tlsKey, error);
    if (!tls_) {
        logError(error);
        return false;
    }
    try {
        std::string url = config_.databaseUrl;
        // Without a database URL, storage falls back to a file under dataDir, whose directory is
        // created first.
        if (url.empty()) {
            std::filesystem::create_directories(config_.dataDir);
            url = (std::filesystem::path(config_.dataDir) / "corvane.db").string();
        }
        storage_ = openStorage(url);
        devices_ = std::make_unique<rendezvous::DeviceRegistry>(*storage_);
        addresses_ = std::make_unique<rendezvous::AddressLimits>(config_.limits);
        // blocking_ already exists here through its member initializer, and hashing_ was made in
        // the constructor.
        api_ = std::make_unique<accounts::Api>(config_, *storage_, *blocking_, *hashing_);
        api_->prepare();
        // The gauge starts from the stored device count, so it stays right across restarts.
        metrics_.idsIssued.store(storage_->deviceCount(), std::memory_order_relaxed);
    } catch (const std::exception& e) {
        logError(std::string("storage: ") + e.what());
        return false;
    }
    if (config_.redisUrl.empty()) {
        router_ = std::make_unique<rendezvous::LocalRouter>();
    } else {
        std::string clusterKey;
        try {
            // Failing to read the cluster key is reported as a storage error, like the failures in
            // the block above.
            clusterKey = storage_->sharedSecret("cluster-messages", randomBytes(32));
        } catch (const std::exception& e) {
            logError(std::string("storage: ") + e.what());
            return false;
        }
        auto redis = cluster::parseRedisUrl(config_.redisUrl).value();  // checked with the options
        redis.caFile = config_.redisCaFile;
        auto cluster = cluster::ClusterRouter::connect(redis, config_.nodeId, std::move(clusterKey), error);
        if (!cluster) {
            logError(error);
            return false;
        }
        router_ = std::move(cluster);
    }
    routes_ = std::make_unique<Routes>(config_, metrics_, *api_);
    try {
        const tcp::endpoint endpoint(asio::ip::make_address(config_.listenAddress), config_.listenPort);
        acceptor_.emplace(mainIo());
        acceptor_->open(endpoint.protocol());
        // Lets a restarted server bind the port while connections from the previous process still
        // linger.
        acceptor_->set_option(asio::socket_base::reuse_address(true));
        acceptor_->bind(endpoint);
        acceptor_->listen(asio::socket_base::max_listen_connections);
        // Read back from the socket, so a configured port of 0 reports the port the system chose.
        port_ = acceptor_->local_endpoint().port();
    } catch (const std::exception& e) {
        logError("cannot listen on " + config_.listenAddress + ":" + std::to_string(config_.listenPort) + ": " +
                 e.what());
        return false;
    }
    return true;
}

void Server::run() {
    asio::signal_set signals(mainIo(), SIGINT, SIGTERM);
    // Stopping every context makes each run() call return, which lets run join its threads and
    // return.
    signals.async_wait([this](boost::system::error_code, int) {
        logInfo("stopping");
        for (auto& io : ios_) {
            io->stop();
        }
    });
    wheel_->start();
    asio::co_spawn(mainIo(), acceptLoop(), asio::detached);
    asio::co_spawn(mainIo(), housekeeping(), asio::detached);
    logInfo("listening on " + config_.listenAddress + ":" + std::to_string(port_));
    std::vector<std::thread> threads;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
    // Index 0 is skipped because the calling thread runs the main context below. The work guards
    // keep an idle context's run() from returning at once.
    for (size_t i = 1; i < ios_.size(); ++i) {
        // Kept running while no connection lives there yet.
        busy.push_back(asio::make_work_guard(*ios_[i]));
        threads.emplace_back([io = ios_[i].get()] { io->run(); });
    }
    mainIo().run();
    for (auto& t : threads) {
        t.join();
    }
}

asio::awaitable<void> Server::acceptLoop() {
    // Built once for the life of the loop; it refers to server members, so those must outlive
    // every connection.
    const ConnectionServices services{config_, *tls_, metrics_, *routes_, *wheel_,
                                      rendezvous::HandlerServices{*router_, *devices_, *blocking_, metrics_,
                                                                  *addresses_}};
    for (size_t next = 0;; ++next) {
        boost::system::error_code ec;
        // Round-robin over the contexts: with 4 contexts, connections 0 to 4 land on contexts 0,
        // 1, 2, 3 and then 0 again.
        asio::io_context& home = *ios_[next % ios_.size()];
        tcp::socket socket = co_await acceptor_->async_accept(home, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            // Aborted means the acceptor was closed, which ends the loop instead of retrying.
            if (ec == asio::error::operation_aborted) {
                co_return;
            }
            // Out of descriptors and the like: wait a moment instead of spinning.
            logWarn("accept failed: " + ec.message());
            asio::steady_timer pause(mainIo(), std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::use_awaitable);
            continue;
        }
        // Compares the open-connection gauge as it stands. A refused socket gets no TLS or HTTP
        // and is only counted.
        if (static_cast<size_t>(metrics_.openConnections.load(std::memory_order_relaxed)) >=
            config_.limits.maxConnections) {
            metrics_.connectionsRefused.fetch_add(1, std::memory_order_relaxed);
            continue;  // the socket closes here
        }
        // A failure to set no_delay is ignored; ec is fresh on each iteration.
        socket.set_option(tcp::no_delay(true), ec);
        auto executor = socket.get_executor();
        // The socket's executor is its home context, so the connection's coroutine runs on that
        // thread.
        asio::co_spawn(executor, serveConnection(std::move(socket), services), asio::detached);
    }
}

asio::awaitable<void> Server::housekeeping() {
    asio::steady_timer timer(mainIo());
    for (;;) {
        try {
            // The deletions run on the blocking pool so the main network thread never waits on
            // storage. A failure is logged and the work is tried again after the next interval.
            co_await blocking_->run([this] {
                const int64_t now = unixNow();
                storage_->deleteExpiredTokens(now);
                // An unconfirmed account would otherwise hold its address for good.
                storage_->deleteUnverifiedUsers(now - config_.unverifiedTtlSeconds);
            });
        } catch (const std::exception& e) {
            logWarn(std::string("removing expired tokens and accounts failed: ") + e.what());
        }
        // The first pass runs as soon as run() starts, and later passes come every ten minutes.
        timer.expires_after(kHousekeepingInterval);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

}  // namespace corvane
