#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

// A database failure (connection lost, disk full, bad schema). Raised by the
// storage backends and caught where a request or registration is handled.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UserRecord {
    int64_t id = 0;
    std::string email;
    std::string passwordHash;
    bool verified = false;
};

struct BookEntry {
    int64_t id = 0;
    std::string deviceId;
    std::string name;
};

// Everything the server keeps. Implementations are thread-safe and blocking;
// the server calls them from its storage threads, never from network threads.
// Times are Unix seconds.
class Storage {
public:
    virtual ~Storage() = default;

    // Rendezvous devices. IDs are never deleted, so an ID is never reused.
    // False when the ID exists already.
    virtual bool insertDevice(const std::string& id, const std::string& keyHash, int64_t now) = 0;
    virtual std::optional<std::string> deviceKeyHash(const std::string& id) = 0;
    // IDs issued so far.
    virtual int64_t deviceCount() = 0;

    // Accounts. nullopt when the address is taken.
    virtual std::optional<int64_t> createUser(const std::string& email, const std::string& passwordHash,
                                              bool verified, int64_t now) = 0;
    virtual std::optional<UserRecord> findUserByEmail(const std::string& email) = 0;
    virtual std::optional<UserRecord> findUserById(int64_t id) = 0;
    virtual bool markVerified(const std::string& email) = 0;
    virtual void deleteUser(int64_t id) = 0;
    // Removes the account of `email` only while it is unconfirmed; true when it did.
    virtual bool deleteUnverifiedUser(const std::string& email) = 0;
    // Removes unconfirmed accounts created before `createdBefore`.
    virtual void deleteUnverifiedUsers(int64_t createdBefore) = 0;

    // Bearer tokens, stored as hashes.
    virtual void insertToken(const std::string& tokenHash, int64_t userId, int64_t expiresAt) = 0;
    // The owner of an unexpired token.
    virtual std::optional<int64_t> userForToken(const std::string& tokenHash, int64_t now) = 0;
    virtual void deleteExpiredTokens(int64_t now) = 0;
    virtual void deleteToken(const std::string& tokenHash) = 0;

    // Address book. addBookEntry gives nullopt when the account holds maxEntries already.
    virtual std::vector<BookEntry> listBook(int64_t userId) = 0;
    virtual std::optional<int64_t> addBookEntry(int64_t userId, const std::string& deviceId,
                                                const std::string& name, int maxEntries) = 0;
    // Only the account's own entry is removed; false when it has no such entry.
    virtual bool deleteBookEntry(int64_t userId, int64_t entryId) = 0;

    virtual void insertFeedback(std::optional<int64_t> userId, const std::string& type,
                                const std::string& message, int64_t now) = 0;

    // Server-wide secrets shared by every node: stores the candidate when the
    // name is new and returns the stored value.
    virtual std::string sharedSecret(const std::string& name, const std::string& candidate) = 0;
};

// "postgresql://..." or "postgres://..." opens PostgreSQL; anything else is a
// SQLite file path (with or without a "sqlite:" prefix). Creates and migrates
// the schema. Throws StorageError.
std::unique_ptr<Storage> openStorage(const std::string& url);

}  // namespace corvane
