// SHA-256 of a stream of bytes, computed in the order the bytes were added
// on a worker thread, so that hashing a transfer (or the gigabytes of a
// resumed prefix) never holds up the screens. Used from one thread; the work
// it queued keeps its own state, so dropping the hash never waits for it.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvane {

class StreamHash {
public:
    StreamHash();
    // Queued work that has not started is skipped; a file being read stops
    // at its next step.
    ~StreamHash();
    StreamHash(const StreamHash&) = delete;
    StreamHash& operator=(const StreamHash&) = delete;

    // Queues the bytes (shared, not copied: they must not change afterwards).
    void add(QByteArray bytes);
    // Queues the first `bytes` of the file, read on the worker. Its value is
    // the digest of everything added up to and including them; none when the
    // file is shorter or unreadable (the hash is then of no further use).
    QCoro::Task<std::optional<QByteArray>> addFilePrefix(QString path, qint64 bytes);
    // The digest of everything queued so far; the hash goes on after it.
    QCoro::Task<QByteArray> digest();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace corvane
