#include "server/storage/sqlite_storage.h"

#include <sqlite3.h>

#include <mutex>

namespace corvane {

namespace {

// Each entry moves the schema one version up; PRAGMA user_version says how
// many have run.
const char* const kMigrations[] = {
    R"(CREATE TABLE devices (id TEXT PRIMARY KEY, key_hash TEXT NOT NULL, created_at INTEGER NOT NULL);
       CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE,
                           password_hash TEXT NOT NULL, verified INTEGER NOT NULL, created_at INTEGER NOT NULL);
       CREATE TABLE tokens (hash TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                            expires_at INTEGER NOT NULL);
       CREATE INDEX tokens_expiry ON tokens(expires_at);
       CREATE TABLE book (id INTEGER PRIMARY KEY AUTOINCREMENT,
                          user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                          device_id TEXT NOT NULL, name TEXT NOT NULL);
       CREATE INDEX book_user ON book(user_id);
       CREATE TABLE feedback (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER, type TEXT NOT NULL,
                              message TEXT NOT NULL, created_at INTEGER NOT NULL);
       CREATE TABLE secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL);)",
};

// Owns one prepared statement from construction to destruction, so early returns and throws still
// finalize it.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        // A length of -1 makes SQLite read the SQL up to its terminating NUL.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            throw StorageError(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Returns *this so binds can be chained, as in userForToken. Indexes start at 1.
    Statement& bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away right after
        // binding. The explicit size keeps embedded NULs.
        check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, int64_t value) {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement& bindNull(int index) {
        check(sqlite3_bind_null(stmt_, index));
        return *this;
    }
    // True while a row is available.
    bool step() {
        // Any result other than a row or done throws, such as SQLITE_BUSY after the busy timeout
        // or a constraint failure like a duplicate token hash.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        throw StorageError(std::string("sqlite step: ") + sqlite3_errmsg(db_));
    }
    // A NULL column reads as 0.
    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
        // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is that of
        // the text form.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        // A NULL column yields an empty string.
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) {
            throw StorageError(std::string("sqlite bind: ") + sqlite3_errmsg(db_));
        }
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteStorage final : public Storage {
public:
    explicit SqliteStorage(const std::string& path) {
        // SQLITE_OPEN_FULLMUTEX lets any thread use the handle; mutex_ is still needed so a call's
        // row count and rowid belong to that call.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            // sqlite3_open_v2 can return a handle even on failure, and it must be closed; closing
            // a null handle does nothing.
            const std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StorageError("cannot open database " + path + ": " + error);
        }
        // Waits up to 5000 ms for a lock held by another connection to the same file before a
        // statement fails with SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 5000);
        // foreign_keys is per connection and off by default, so without it the schema's ON DELETE
        // CASCADE would not fire. WAL lets readers run alongside the writer.
        exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;");
        migrate();
    }
    ~SqliteStorage() override { sqlite3_close(db_); }

    bool insertDevice(const std::string& id, const std::string& keyHash, int64_t now) override {
        // Held across the statement and any later sqlite3_changes or sqlite3_last_insert_rowid
        // read, because both report the connection's latest statement, whichever thread ran it.
        std::lock_guard lock(mutex_);
        // An existing id makes DO NOTHING change 0 rows, so the result is false.
        return change("INSERT INTO devices(id, key_hash, created_at) VALUES(?, ?, ?) ON CONFLICT(id) DO NOTHING", id,
                      keyHash, now) == 1;
    }

    std::optional<std::string> deviceKeyHash(const std::string& id) override {
        std::lock_guard lock(mutex_);
        Statement s(db_, "SELECT key_hash FROM devices WHERE id = ?");
        s.bind(1, id);
        if (!s.step()) {
            return std::nullopt;
        }
        return s.text(0);
    }

    int64_t deviceCount() override {
        std::lock_guard lock(mutex_);
        Statement s(db_, "SELECT COUNT(*) FROM devices");
        // COUNT(*) always returns one row, so the single step lands on it.
        s.step();
        return s.integer(0);
    }

    std::optional<int64_t> createUser(const std::string& email, const std::string& passwordHash, bool verified,
                                      int64_t now) override {
        std::lock_guard lock(mutex_);
        if (change("INSERT INTO users(email, password_hash, verified, created_at) VALUES(?, ?, ?, ?) "
                   "ON CONFLICT(email) DO NOTHING",
                   email, passwordHash, int64_t{verified ? 1 : 0}, now) != 1) {
            return std::nullopt;
        }
        // Read only after change() reported one inserted row. On a conflict this value would still
        // be the rowid of some earlier insert.
        return sqlite3_last_insert_rowid(db_);
    }

    std::optional<UserRecord> findUserByEmail(const std::string& email) override {
        std::lock_guard lock(mutex_);
        Statement s(db_, "SELECT id, email, password_hash, verified FROM users WHERE email = ?");
        s.bind(1, email);
        return readUser(s);
    }

    std::optional<UserRecord> findUserById(int64_t id) override {
        std::lock_guard lock(mutex_);
        Statement s(db_, "SELECT id, email, password_hash, verified FROM users WHERE id = ?");
        s.bind(1, id);
        return readUser(s);
    }

    bool markVerified(const std::string& email) override {
        std::lock_guard lock(mutex_);
        return change("UPDATE users SET verified = 1 WHERE email = ?", email) == 1;
    }

    void deleteUser(int64_t id) override {
        std::lock_guard lock(mutex_);
        // Cascades to tokens and book only because foreign_keys was switched on at open.
        change("DELETE FROM users WHERE id = ?", id);
    }

    bool deleteUnverifiedUser(const std::string& email) override {
        std::lock_guard lock(mutex_);
        return change("DELETE FROM users WHERE email = ? AND verified = 0", email) == 1;
    }

    void deleteUnverifiedUsers(int64_t createdBefore) override {
        std::lock_guard lock(mutex_);
        change("DELETE FROM users WHERE verified = 0 AND created_at < ?", createdBefore);
    }

    void insertToken(const std::string& tokenHash, int64_t userId, int64_t expiresAt) override {
        std::lock_guard lock(mutex_);
        change("INSERT INTO tokens(hash, user_id, expires_at) VALUES(?, ?, ?)", tokenHash, userId, expiresAt);
    }

    std::optional<int64_t> userForToken(const std::string& tokenHash, int64_t now) override {
        std::lock_guard lock(mutex_);
        // Strictly later than `now`; a token expiring exactly at `now` is refused here and removed
        // by deleteExpiredTokens (<=).
        Statement s(db_, "SELECT user_id FROM tokens WHERE hash = ? AND expires_at > ?");
        s.bind(1, tokenHash).bind(2, now);
        if (!s.step()) {
            return std::nullopt;
        }
        return s.integer(0);
    }

    void deleteExpiredTokens(int64_t now) override {
        std::lock_guard lock(mutex_);
        change("DELETE FROM tokens WHERE expires_at <= ?", now);
    }

    void deleteToken(const std::string& tokenHash) override {
        std::lock_guard lock(mutex_);
        change("DELETE FROM tokens WHERE hash = ?", tokenHash);
    }

    std::vector<BookEntry> listBook(int64_t userId) override {
        std::lock_guard lock(mutex_);
        Statement s(db_, "SELECT id, device_id, name FROM book WHERE user_id = ? ORDER BY id");
        s.bind(1, userId);
        std::vector<BookEntry> entries;
        // Steps until SQLITE_DONE; no rows leaves the vector empty.
        while (s.step()) {
            entries.push_back(BookEntry{s.integer(0), s.text(1), s.text(2)});
        }
        return entries;
    }

    std::optional<int64_t> addBookEntry(int64_t userId, const std::string& deviceId, const std::string& name,
                                        int maxEntries) override {
        std::lock_guard lock(mutex_);
        // The count and the insert are one statement, so two requests cannot both
        // pass the limit.
        if (change("INSERT INTO book(user_id, device_id, name) SELECT ?, ?, ? "
                   "WHERE (SELECT COUNT(*) FROM book WHERE user_id = ?) < ? "
                   "AND EXISTS (SELECT 1 FROM users WHERE id = ?)",
                   userId, deviceId, name, userId, int64_t{maxEntries}, userId) != 1) {
            return std::nullopt;
        }
        return sqlite3_last_insert_rowid(db_);
    }

    bool deleteBookEntry(int64_t userId, int64_t entryId) override {
        std::lock_guard lock(mutex_);
        return change("DELETE FROM book WHERE id = ? AND user_id = ?", entryId, userId) == 1;
    }

    void insertFeedback(std::optional<int64_t> userId, const std::string& type, const std::string& message,
                        int64_t now) override {
        std::lock_guard lock(mutex_);
        // Built by hand rather than through change() because an empty userId needs bindNull.
        Statement s(db_, "INSERT INTO feedback(user_id, type, message, created_at) VALUES(?, ?, ?, ?)");
        if (userId) {
            s.bind(1, *userId);
        } else {
            s.bindNull(1);
        }
        s.bind(2, type).bind(3, message).bind(4, now).step();
    }

    std::string sharedSecret(const std::string& name, const std::string& candidate) override {
        std::lock_guard lock(mutex_);
        // DO NOTHING keeps the first stored value, so every later call returns it and ignores its
        // own `candidate`.
        change("INSERT INTO secrets(name, value) VALUES(?, ?) ON CONFLICT(name) DO NOTHING", name, candidate);
        Statement select(db_, "SELECT value FROM secrets WHERE name = ?");
        select.bind(1, name);
        if (!select.step()) {
            throw StorageError("secret vanished: " + name);
        }
        return select.text(0);
    }

private:
    // Runs a statement that returns no rows, with the values bound in order;
    // the number of rows it changed. Called with the mutex held.
    template <typename... Values>
    int change(const char* sql, const Values&... values) {
        // Prepared anew on each call and finalized on return.
        Statement s(db_, sql);
        int index = 0;
        (s.bind(++index, values), ...);
        s.step();
        // The count of rows changed by the latest INSERT, UPDATE or DELETE on this connection,
        // which is the statement just stepped while the mutex is held.
        return sqlite3_changes(db_);
    }

    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "unknown error";
            sqlite3_free(error);
            throw StorageError("sqlite: " + text);
        }
    }

    void migrate() {
        // BEGIN IMMEDIATE takes the write lock before user_version is read. A second process
        // opening the same file waits through the busy timeout and then sees the new version
        // instead of migrating again.
        exec("BEGIN IMMEDIATE");
        try {
            const int64_t current = userVersion();
            const int64_t target = static_cast<int64_t>(std::size(kMigrations));
            for (int64_t v = current; v < target; ++v) {
                exec(kMigrations[v]);
            }
            // For example, with user_version 0 and one entry, entry 0 runs and user_version
            // becomes 1 inside the same transaction; at version 1 nothing runs or is written.
            if (current < target) {
                exec(("PRAGMA user_version = " + std::to_string(target)).c_str());
            }
            exec("COMMIT");
        } catch (...) {
            // Errors from ROLLBACK are ignored so the original exception is the one that
            // propagates.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    int64_t userVersion() {
        Statement version(db_, "PRAGMA user_version");
        version.step();
        return version.integer(0);
    }

    static std::optional<UserRecord> readUser(Statement& s) {
        if (!s.step()) {
            return std::nullopt;
        }
        // verified was stored as 0 or 1, so any non-zero value counts as verified.
        return UserRecord{s.integer(0), s.text(1), s.text(2), s.integer(3) != 0};
    }

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace

// Opens the file and migrates it; throws StorageError when either step fails.
std::unique_ptr<Storage> openSqliteStorage(const std::string& path) { return std::make_unique<SqliteStorage>(path); }

}  // namespace corvane
