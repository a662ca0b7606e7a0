/*
 * Computes a SHA-256 digest over byte blocks and file prefixes without blocking the caller. Each
 * call posts a job onto the queue in the shared State, and one drain on a pool thread runs the
 * jobs in posting order against a single digest context. addFilePrefix and digest return their
 * results through a QPromise whose future the coroutine awaits. Because the jobs hold the State by
 * shared pointer, the queue outlives the StreamHash. Once destruction sets gone, queued jobs skip
 * the digest work but still settle their promises.
 */
#include "app/session/stream_hash.h"

#include <QFile>
#include <QFuture>
#include <QPromise>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include <openssl/evp.h>
#include <qcoro/qcorofuture.h>

#include "app/core/pool_task.h"

namespace corvane {

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The digest of what the context has seen, leaving the context going on.
QByteArray digestOf(const EVP_MD_CTX* context) {
    // Finalising a copy leaves the original context open, so a digest can be read between adds;
    // any OpenSSL failure gives an empty array.
    const DigestContext copy(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context) != 1 ||
        EVP_DigestFinal_ex(copy.get(), reinterpret_cast<unsigned char*>(out.data()), &length) != 1) {
        return {};
    }
    // EVP_MAX_MD_SIZE is only an upper bound; for SHA-256 the length is 32.
    out.truncate(static_cast<qsizetype>(length));
    return out;
}

}  // namespace

// The jobs run one after another on a pool thread, each with the context and
// whether the owner has gone (then they only settle their promises).
struct StreamHash::State {
    using Job = std::function<void(EVP_MD_CTX*, bool gone)>;

    DigestContext context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    std::atomic<bool> gone{false};
    std::mutex lock;
    std::deque<Job> jobs;
    bool draining = false;

    static void post(const std::shared_ptr<State>& state, Job job) {
        {
            const std::lock_guard<std::mutex> guard(state->lock);
            state->jobs.push_back(std::move(job));
            // Only one drain runs at a time. A job posted during a drain just joins the queue,
            // which keeps the jobs in order and off each other's context.
            if (state->draining) {
                return;
            }
            state->draining = true;
        }
        startOnQtPool([state] { state->drain(); });
    }

    void drain() {
        for (;;) {
            Job job;
            {
                const std::lock_guard<std::mutex> guard(lock);
                if (jobs.empty()) {
                    // draining is cleared under the same lock that post checks, so a job posted
                    // just after the queue emptied starts a new drain.
                    draining = false;
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // The job runs outside the lock, so post never waits for a file read.
            job(context.get(), gone.load());
        }
    }
};

StreamHash::StreamHash() : state_(std::make_shared<State>()) {
    // If allocation failed, the context is null and is left uninitialised.
    if (state_->context) {
        EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr);
    }
}

StreamHash::~StreamHash() { state_->gone = true; }

void StreamHash::add(QByteArray bytes) {
    State::post(state_, [bytes = std::move(bytes)](EVP_MD_CTX* context, bool gone) {
        if (!gone) {
            EVP_DigestUpdate(context, bytes.constData(), static_cast<size_t>(bytes.size()));
        }
    });
}

QCoro::Task<std::optional<QByteArray>> StreamHash::addFilePrefix(QString path, qint64 bytes) {
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    QFuture<std::optional<QByteArray>> done = promise->future();
    promise->start();
    // The job holds its own reference to the State so it can read gone between blocks.
    const std::shared_ptr<State> state = state_;
    State::post(state_, [promise, path, bytes, state](EVP_MD_CTX* context, bool gone) {
        constexpr qint64 kStep = 4 * 1024 * 1024;
        std::optional<QByteArray> digest;
        QFile file(path);
        bool whole = !gone && file.open(QIODevice::ReadOnly);
        // Reads at most 4 MiB at a time, so 10 MiB takes blocks of 4, 4 and 2 MiB. An empty read
        // before the prefix is complete, such as from a shorter file, ends with none.
        for (qint64 left = bytes; whole && left > 0;) {
            const QByteArray block = file.read(std::min(left, kStep));
            // The owner may go while a large file is read.
            whole = !block.isEmpty() && !state->gone.load();
            if (whole) {
                EVP_DigestUpdate(context, block.constData(), static_cast<size_t>(block.size()));
                left -= block.size();
            }
        }
        if (whole) {
            digest = digestOf(context);
        }
        // The promise is settled on every path, so the awaiting coroutine always resumes.
        promise->addResult(digest);
        promise->finish();
    });
    const std::optional<QByteArray> value = co_await done;
    co_return value;
}

QCoro::Task<QByteArray> StreamHash::digest() {
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> done = promise->future();
    promise->start();
    State::post(state_, [promise](EVP_MD_CTX* context, bool gone) {
        promise->addResult(gone ? QByteArray() : digestOf(context));
        promise->finish();
    });
    const QByteArray value = co_await done;
    co_return value;
}

}  // namespace corvane
