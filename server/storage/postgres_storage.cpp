/*
 * Implements Storage on PostgreSQL through libpq with a fixed pool of connections, all opened by
 * the constructor before the schema is migrated. Each public method borrows one connection through
 * lease(), which blocks until one is idle, and the returned Lease hands it back from its
 * destructor, even when a query throws. Lease::run sends every parameter as text and turns any
 * status other than command-ok or tuples-ok into StorageError. Results come back as text and are
 * parsed by integer() and readUser(). Migrations run under a session advisory lock, so nodes
 * starting together apply each schema version once.
 */
#include "server/storage/postgres_storage.h"

#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace corvane {

namespace {

// Each entry moves the schema one version up, and schema_version holds how many have run. An entry
// that a database is already past never runs on it again.
const char* const kMigrations[] = {
    R"(CREATE TABLE devices (id TEXT PRIMARY KEY, key_hash TEXT NOT NULL, created_at BIGINT NOT NULL);
       CREATE TABLE users (id BIGSERIAL PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
                           verified BOOLEAN NOT NULL, created_at BIGINT NOT NULL);
       CREATE TABLE tokens (hash TEXT PRIMARY KEY, user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                            expires_at BIGINT NOT NULL);
       CREATE INDEX tokens_expiry ON tokens(expires_at);
       CREATE TABLE book (id BIGSERIAL PRIMARY KEY, user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                          device_id TEXT NOT NULL, name TEXT NOT NULL);
       CREATE INDEX book_user ON book(user_id);
       CREATE TABLE feedback (id BIGSERIAL PRIMARY KEY, user_id BIGINT, type TEXT NOT NULL, message TEXT NOT NULL,
                              created_at BIGINT NOT NULL);
       CREATE TABLE secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL);)",
};

// Connections opened at start, which is also the most statements that can run at once; a further
// caller waits in lease() until one is given back.
constexpr size_t kPoolSize = 4;

// Lets a Result free itself with PQclear on every exit path, including a throw from run().
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Closes the connection with PQfinish when a Conn is destroyed, for example when connect() throws
// or the pool is destroyed.
struct ConnDeleter {
    void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;

class PostgresStorage;

// One connection borrowed from the pool for the length of one call.
class Lease {
public:
    Lease(PostgresStorage& owner, Conn conn) : owner_(owner), conn_(std::move(conn)) {}
    // Defined after PostgresStorage because it calls giveBack, which needs the complete type.
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Runs one statement with text parameters; throws StorageError unless it
    // succeeded.
    Result run(const char* sql, const std::vector<std::string>& params = {}) {
        // Pointers into `params`, which stay valid for the whole PQexecParams call because
        // `params` outlives it.
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const auto& p : params) {
            values.push_back(p.c_str());
        }
        // Null types let the server infer each parameter's type from the statement. Null lengths
        // and formats mean NUL-terminated text, and the final 0 asks for text results, which is
        // why integer() parses strings.
        Result r(PQexecParams(conn_.get(), sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                              nullptr, 0));
        // A null result counts as fatal, so the error path still reports PQerrorMessage.
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        // Only commands and row-returning queries count as success; any other status, such as an
        // empty query, throws.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            throw StorageError(std::string("postgresql: ") + PQerrorMessage(conn_.get()));
        }
        return r;
    }

    // Several statements without parameters (schema migrations).
    void script(const char* sql) {
        // PQexec, unlike PQexecParams, accepts several semicolon-separated statements; the status
        // checked is that of the last one.
        Result r(PQexec(conn_.get(), sql));
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            throw StorageError(std::string("postgresql: ") + PQerrorMessage(conn_.get()));
        }
    }

private:
    PostgresStorage& owner_;
    Conn conn_;
};

class PostgresStorage final : public Storage {
public:
    // The pool is filled before migrate(), which borrows from it. If any connect() throws, the
    // Conns already opened are closed as idle_ is destroyed.
    explicit PostgresStorage(const std::string& url) : url_(url) {
        for (size_t i = 0; i < kPoolSize; ++i) {
            idle_.push_back(connect());
        }
        migrate();
    }

    bool insertDevice(const std::string& id, const std::string& keyHash, int64_t now) override {
        auto r = lease().run(
            "INSERT INTO devices(id, key_hash, created_at) VALUES($1, $2, $3) ON CONFLICT (id) DO NOTHING",
            {id, keyHash, std::to_string(now)});
        // PQcmdTuples gives the affected row count as a string. ON CONFLICT DO NOTHING leaves it
        // at "0" for an existing id, so the result is false.
        return std::string(PQcmdTuples(r.get())) == "1";
    }

    std::optional<std::string> deviceKeyHash(const std::string& id) override {
        auto r = lease().run("SELECT key_hash FROM devices WHERE id = $1", {id});
        if (PQntuples(r.get()) == 0) {
            return std::nullopt;
        }
        return std::string(PQgetvalue(r.get(), 0, 0));
    }

    int64_t deviceCount() override {
        auto r = lease().run("SELECT COUNT(*) FROM devices");
        // COUNT(*) always yields exactly one row, so row 0 exists.
        return integer(r, 0, 0);
    }

    std::optional<int64_t> createUser(const std::string& email, const std::string& passwordHash, bool verified,
                                      int64_t now) override {
        // RETURNING id yields no row when the email is already taken, which becomes nullopt below.
        auto r = lease().run(
            "INSERT INTO users(email, password_hash, verified, created_at) VALUES($1, $2, $3, $4) "
            "ON CONFLICT (email) DO NOTHING RETURNING id",
            {email, passwordHash, verified ? "true" : "false", std::to_string(now)});
        if (PQntuples(r.get()) == 0) {
            return std::nullopt;
        }
        return integer(r, 0, 0);
    }

    std::optional<UserRecord> findUserByEmail(const std::string& email) override {
        return readUser(lease().run("SELECT id, email, password_hash, verified FROM users WHERE email = $1", {email}));
    }

    std::optional<UserRecord> findUserById(int64_t id) override {
        return readUser(
            lease().run("SELECT id, email, password_hash, verified FROM users WHERE id = $1", {std::to_string(id)}));
    }

    bool markVerified(const std::string& email) override {
        auto r = lease().run("UPDATE users SET verified = true WHERE email = $1", {email});
        return std::string(PQcmdTuples(r.get())) == "1";
    }

    // ON DELETE CASCADE removes the user's tokens and book entries. feedback.user_id has no
    // reference, so feedback rows keep the old id.
    void deleteUser(int64_t id) override { lease().run("DELETE FROM users WHERE id = $1", {std::to_string(id)}); }

    bool deleteUnverifiedUser(const std::string& email) override {
        auto r = lease().run("DELETE FROM users WHERE email = $1 AND NOT verified", {email});
        return std::string(PQcmdTuples(r.get())) == "1";
    }

    void deleteUnverifiedUsers(int64_t createdBefore) override {
        // Strictly earlier: an account created exactly at `createdBefore` stays.
        lease().run("DELETE FROM users WHERE NOT verified AND created_at < $1", {std::to_string(createdBefore)});
    }

    void insertToken(const std::string& tokenHash, int64_t userId, int64_t expiresAt) override {
        lease().run("INSERT INTO tokens(hash, user_id, expires_at) VALUES($1, $2, $3)",
                    {tokenHash, std::to_string(userId), std::to_string(expiresAt)});
    }

    std::optional<int64_t> userForToken(const std::string& tokenHash, int64_t now) override {
        // A token whose expires_at equals `now` is already refused here, and deleteExpiredTokens
        // (<=) removes it, so both agree on the boundary.
        auto r = lease().run("SELECT user_id FROM tokens WHERE hash = $1 AND expires_at > $2",
                             {tokenHash, std::to_string(now)});
        if (PQntuples(r.get()) == 0) {
            return std::nullopt;
        }
        return integer(r, 0, 0);
    }

    void deleteExpiredTokens(int64_t now) override {
        lease().run("DELETE FROM tokens WHERE expires_at <= $1", {std::to_string(now)});
    }

    void deleteToken(const std::string& tokenHash) override {
        lease().run("DELETE FROM tokens WHERE hash = $1", {tokenHash});
    }

    std::vector<BookEntry> listBook(int64_t userId) override {
        auto r = lease().run("SELECT id, device_id, name FROM book WHERE user_id = $1 ORDER BY id",
                             {std::to_string(userId)});
        std::vector<BookEntry> entries;
        // Row count is zero when the user has no entries, giving an empty vector.
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            entries.push_back(BookEntry{integer(r, row, 0), PQgetvalue(r.get(), row, 1), PQgetvalue(r.get(), row, 2)});
        }
        return entries;
    }

    std::optional<int64_t> addBookEntry(int64_t userId, const std::string& deviceId, const std::string& name,
                                        int maxEntries) override {
        // Locking the account's row serialises concurrent adds, so the count
        // holds until the insert.
        auto l = lease();
        l.run("BEGIN");
        try {
            // No row for a missing account: nothing is inserted, the transaction still commits and
            // the result is nullopt.
            auto owner = l.run("SELECT id FROM users WHERE id = $1 FOR UPDATE", {std::to_string(userId)});
            std::optional<int64_t> id;
            if (PQntuples(owner.get()) == 1) {
                // INSERT … SELECT with a WHERE inserts nothing once the cap is reached. For
                // example, with maxEntries 20 and 20 rows, 20 < 20 fails, RETURNING yields no row
                // and the result is nullopt. $1 appears twice.
                auto r = l.run(
                    "INSERT INTO book(user_id, device_id, name) SELECT $1, $2, $3 "
                    "WHERE (SELECT COUNT(*) FROM book WHERE user_id = $1) < $4 RETURNING id",
                    {std::to_string(userId), deviceId, name, std::to_string(maxEntries)});
                if (PQntuples(r.get()) == 1) {
                    id = integer(r, 0, 0);
                }
            }
            // COMMIT also releases the FOR UPDATE lock on the user row.
            l.run("COMMIT");
            return id;
        } catch (...) {
            // Rolls back before rethrowing so the connection goes back to the pool outside a
            // transaction; otherwise the next borrower would run inside the failed one.
            rollback(l);
            throw;
        }
    }

    bool deleteBookEntry(int64_t userId, int64_t entryId) override {
        auto r = lease().run("DELETE FROM book WHERE id = $1 AND user_id = $2",
                             {std::to_string(entryId), std::to_string(userId)});
        return std::string(PQcmdTuples(r.get())) == "1";
    }

    void insertFeedback(std::optional<int64_t> userId, const std::string& type, const std::string& message,
                        int64_t now) override {
        if (userId) {
            lease().run("INSERT INTO feedback(user_id, type, message, created_at) VALUES($1, $2, $3, $4)",
                        {std::to_string(*userId), type, message, std::to_string(now)});
        } else {
            lease().run("INSERT INTO feedback(user_id, type, message, created_at) VALUES(NULL, $1, $2, $3)",
                        {type, message, std::to_string(now)});
        }
    }

    std::string sharedSecret(const std::string& name, const std::string& candidate) override {
        // Both statements use the same lease. If another node inserts the name first, DO NOTHING
        // keeps its value and the SELECT returns that value instead of `candidate`.
        auto l = lease();
        l.run("INSERT INTO secrets(name, value) VALUES($1, $2) ON CONFLICT (name) DO NOTHING", {name, candidate});
        auto r = l.run("SELECT value FROM secrets WHERE name = $1", {name});
        if (PQntuples(r.get()) == 0) {
            throw StorageError("secret vanished: " + name);
        }
        return PQgetvalue(r.get(), 0, 0);
    }

    // Called only from ~Lease.
    void giveBack(Conn conn) {
        // A connection that broke mid-call is reopened on its next lease.
        {
            std::lock_guard lock(mutex_);
            idle_.push_back(std::move(conn));
        }
        // Notifies after the lock is released, so a woken waiter can take the mutex at once.
        available_.notify_one();
    }

private:
    Conn connect() {
        // The URL is passed as the libpq connection string; libpq returns null here only when it
        // cannot allocate.
        Conn conn(PQconnectdb(url_.c_str()));
        if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
            throw StorageError(std::string("cannot connect to PostgreSQL: ") +
                               (conn ? PQerrorMessage(conn.get()) : "out of memory"));
        }
        // Notices (e.g. "relation exists") are not errors and must not reach stderr.
        PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
        return conn;
    }

    Lease lease() {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups; with all kPoolSize connections leased,
        // the caller blocks with no time limit.
        available_.wait(lock, [&] { return !idle_.empty(); });
        Conn conn = std::move(idle_.back());
        idle_.pop_back();
        // Unlocks before any reset, so a slow reconnect does not hold up other borrowers or
        // giveBack.
        lock.unlock();
        if (PQstatus(conn.get()) != CONNECTION_OK) {
            // PQreset reconnects with the same parameters. Its outcome is not checked here; a
            // connection still down makes the first run() throw StorageError.
            PQreset(conn.get());
        }
        return Lease(*this, std::move(conn));
    }

    void migrate() {
        auto l = lease();
        // Nodes starting together take turns; the lock ends with the session's
        // explicit unlock below.
        l.run("SELECT pg_advisory_lock(4242001)");
        try {
            l.run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            auto r = l.run("SELECT version FROM schema_version");
            int64_t current = 0;
            // A fresh database gets its single version row set to 0, so the UPDATE below always
            // has a row to change.
            if (PQntuples(r.get()) == 0) {
                l.run("INSERT INTO schema_version(version) VALUES(0)");
            } else {
                current = integer(r, 0, 0);
            }
            // For example, on a fresh database current is 0 and target is 1, so entry 0 runs and
            // the version becomes 1; the next start runs nothing.
            const auto target = static_cast<int64_t>(std::size(kMigrations));
            for (int64_t v = current; v < target; ++v) {
                // Each version runs in its own transaction together with its version bump, so a
                // failure leaves the number at the last fully applied entry.
                l.run("BEGIN");
                try {
                    l.script(kMigrations[v]);
                    l.run("UPDATE schema_version SET version = $1", {std::to_string(v + 1)});
                    l.run("COMMIT");
                } catch (...) {
                    rollback(l);
                    throw;
                }
            }
        } catch (...) {
            // Releases the advisory lock before rethrowing, so other nodes are not blocked while
            // this connection stays open in the pool.
            l.run("SELECT pg_advisory_unlock(4242001)");
            throw;
        }
        l.run("SELECT pg_advisory_unlock(4242001)");
    }

    static void rollback(Lease& l) {
        try {
            l.run("ROLLBACK");
        } catch (const StorageError&) {
            // The connection is gone; the server rolled back for us.
        }
    }

    // Results are text, so numbers are parsed with std::stoll, which throws on text that is not a
    // number.
    static int64_t integer(const Result& r, int row, int column) {
        return std::stoll(PQgetvalue(r.get(), row, column));
    }

    static std::optional<UserRecord> readUser(const Result& r) {
        if (PQntuples(r.get()) == 0) {
            return std::nullopt;
        }
        // BOOLEAN columns come back in text format as "t" or "f".
        return UserRecord{integer(r, 0, 0), PQgetvalue(r.get(), 0, 1), PQgetvalue(r.get(), 0, 2),
                          std::string(PQgetvalue(r.get(), 0, 3)) == "t"};
    }

    std::string url_;
    std::mutex mutex_;
    std::condition_variable available_;
    // Used as a stack: lease() takes from the back, so the most recently returned connection is
    // reused first.
    std::vector<Conn> idle_;
};

// Runs on every exit path, so a connection goes back to the pool even when run() throws.
Lease::~Lease() { owner_.giveBack(std::move(conn_)); }

}  // namespace

std::unique_ptr<Storage> openPostgresStorage(const std::string& url) {
    return std::make_unique<PostgresStorage>(url);
}

}  // namespace corvane
