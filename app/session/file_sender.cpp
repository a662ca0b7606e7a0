/*
 * Sends one local file over the data channel. sendFile announces the file, waits for the resume
 * offset, optionally checks the receiver's prefix hash, and then streams chunks. While streaming
 * it bounds both the channel's buffered bytes and the bytes not yet acknowledged. Finally it sends
 * "fe", with a whole-file hash when it has one, and waits for "fa". The partner's answers come
 * through onResume, onAck and onFinished, which release OneShot waits that sendFile armed. cancel
 * sets cancelled_ and releases the resume, acknowledgement and drain waits, so a suspended step
 * wakes and sees it.
 */
#include "app/session/file_sender.h"

#include "app/session/data_protocol.h"
#include "app/session/message_fields.h"
#include "app/session/stream_hash.h"
#include "webrtc/data_channel.h"

#include <QFile>
#include <QPointer>

#include <qcoro/qcorotimer.h>

// Every awaited task and its arguments live in named variables: g++ 12
// destroys the temporaries of a co_await expression twice when the awaited
// coroutine finishes during the resume.

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Each binary message carries at most 64 KiB of the file.
constexpr qint64 kChunk = 64 * 1024;
// The receiver acknowledges every 2 MiB, so several acknowledgements normally arrive within one 8
// MiB window.
constexpr qint64 kMaxInFlight = 8 * 1024 * 1024;
// Used for the "rs" answer and for each wait for an acknowledgement.
constexpr auto kAnswerWait = 30s;
// Longer, because the receiver hashes the whole file before it sends "fa".
constexpr auto kFinishWait = 120s;
// What the channel may hold before the sender waits for it to drain: enough to
// keep the association busy, little enough that "cancel" is not stuck behind it.
constexpr quint64 kChannelHigh = 1024 * 1024;
// bufferedAmountLow fires below 256 KiB, and waiting starts above 1 MiB; the gap keeps the sender
// from waking on every chunk.
constexpr quint64 kChannelLow = 256 * 1024;

// Returned whenever this sender was destroyed during a wait.
rtc::Status sessionGone() { return rtc::Status::failure(QStringLiteral("сессия закрыта")); }

// Both separators are handled, e.g. "a/b\c/d.txt" gives "c/d.txt" after the backslash, then
// "d.txt". A path with neither separator is returned whole, because lastIndexOf gives -1.
QString lastComponent(const QString& path) {
    const QString afterBackslash = path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
    return afterBackslash.mid(afterBackslash.lastIndexOf(QLatin1Char('/')) + 1);
}

// dest and restart are added only when set, so a plain announce has just type, name and size.
QJsonObject announce(const QString& name, qint64 size, const QString& dest, bool restart) {
    QJsonObject fo{{QStringLiteral("t"), QStringLiteral("fo")}, {QStringLiteral("name"), name}, {QStringLiteral("size"), size}};
    if (!dest.isEmpty()) {
        fo.insert(QStringLiteral("dest"), dest);
    }
    if (restart) {
        fo.insert(QStringLiteral("restart"), true);
    }
    return fo;
}

}  // namespace

FileSender::FileSender(DataProtocol& data, TransferProgress& progress, SessionTimers& timers, SessionLog log)
    : data_(data), progress_(progress), timers_(timers), log_(std::move(log)) {}

void FileSender::cancel() {
    // The flag is set before the releases, so every wait that wakes already sees the cancel.
    cancelled_ = true;
    ack_.release(true);
    drained_.release(true);
    resume_.release(QJsonObject{{QStringLiteral("offset"), 0}});
}

void FileSender::onAck(qint64 n) {
    // Taking the maximum keeps a late or repeated acknowledgement from moving the count back.
    acknowledged_ = std::max(acknowledged_, n);
    ack_.release(true);
}

rtc::Status FileSender::_abandon(const QString& error) {
    progress_.clear();
    // The partner would otherwise wait for bytes that never come.
    data_.send({{QStringLiteral("t"), QStringLiteral("cancel")}});
    return rtc::Status::failure(error);
}

QCoro::Task<std::variant<QJsonObject, rtc::Status>> FileSender::_announce(QString name, qint64 size, QString dest,
                                                                          bool restart) {
    QPointer<FileSender> self(this);
    data_.send(announce(name, size, dest, restart));
    auto waitResume = resume_.arm(timers_, kAnswerWait);
    // An answer that never comes gives an empty object, which reads as offset 0 below.
    const std::optional<QJsonObject> answered = co_await waitResume;
    if (!self) {
        co_return sessionGone();
    }
    if (cancelled_) {
        co_return _endCancelled();
    }
    co_return answered.value_or(QJsonObject{});
}

rtc::Status FileSender::_endCancelled() {
    progress_.clear();
    log_(QStringLiteral("Отправка отменена"));
    // Cancelling is the user's (or the partner's) choice, not a failure.
    return rtc::Status{};
}

// Waits while the open channel holds more than 1 MiB, waking on the low signal or every 20 ms. It
// returns whether the channel is still open, and a cancel ends the wait but not that result.
QCoro::Task<bool> FileSender::_channelTook() {
    QPointer<FileSender> self(this);
    QPointer<rtc::DataChannel> channel = data_.channel();
    while (self && !cancelled_ && channel && channel->readyState() == rtc::DataChannelState::Open &&
           channel->bufferedAmount() > kChannelHigh) {
        // The threshold and signal are set up once per channel object, and the connection to an
        // earlier channel is dropped.
        if (watched_ != channel) {
            QObject::disconnect(drainConnection_);
            watched_ = channel;
            channel->setBufferedAmountLowThreshold(kChannelLow);
            drainConnection_ = connect(channel, &rtc::DataChannel::bufferedAmountLow, this, [this] { drained_.release(true); });
        }
        // The real clock even under a test's timers: the limit only makes
        // the loop look again, it ends nothing (a channel that closed meanwhile).
        auto drained = drained_.arm(SessionTimers::real(), 20ms);
        co_await drained;
    }
    co_return self && channel && channel->readyState() == rtc::DataChannelState::Open;
}

QCoro::Task<rtc::Status> FileSender::sendFile(QString path, QString dest) {
    QPointer<FileSender> self(this);
    if (!data_.isOpen()) {
        log_(QStringLiteral("Канал данных не готов"));
        co_return rtc::Status::failure(QStringLiteral("Канал данных не готов"));
    }
    const QString name = lastComponent(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString error = file.errorString();
        log_(QStringLiteral("Не удалось открыть файл: ") + error);
        // A partner waiting for a file it asked for hears that none comes.
        data_.send({{QStringLiteral("t"), QStringLiteral("cancel")}});
        co_return rtc::Status::failure(error);
    }
    const qint64 size = file.size();
    // Reset for each send, so a cancel from an earlier send does not stop this one.
    cancelled_ = false;
    log_(QStringLiteral("Отправка файла: ") + name + QStringLiteral(" (") + QString::number(size) + QStringLiteral(" б)"));
    progress_.label.set(QStringLiteral("↑ ") + name);
    progress_.progress.set(0.0);

    auto announcing = _announce(name, size, dest, false);
    const auto answered = co_await announcing;
    if (const auto* end = std::get_if<rtc::Status>(&answered)) {
        co_return *end;
    }
    const QJsonObject& resume = std::get<QJsonObject>(answered);
    qint64 offset = readInt(resume, QStringLiteral("offset")).value_or(0);
    const std::optional<QString> theirPrefix = readText(resume, QStringLiteral("sha"));

    // The hash of everything sent, known when we saw the whole file from 0
    // (or checked the prefix the receiver already has).
    std::unique_ptr<StreamHash> whole;
    // A receiver that gives an offset without a hash is resumed unchecked. whole then stays null,
    // so "fe" carries no hash.
    if (offset > 0 && theirPrefix) {
        whole = std::make_unique<StreamHash>();
        auto hashing = whole->addFilePrefix(path, offset);
        const std::optional<QByteArray> ours = co_await hashing;
        if (!self) {
            co_return sessionGone();
        }
        // A prefix we cannot read or a different hash both restart the file from 0.
        if (!ours || QString::fromLatin1(ours->toHex()) != theirPrefix->toLower()) {
            whole.reset();
            log_(QStringLiteral("Начало файла у партнёра другое — отправляю с начала: ") + name);
            auto again = _announce(name, size, dest, true);
            const auto restarted = co_await again;
            if (const auto* end = std::get_if<rtc::Status>(&restarted)) {
                co_return *end;
            }
            // After a restart, the receiver has to answer with offset 0, or the send is abandoned.
            if (readInt(std::get<QJsonObject>(restarted), QStringLiteral("offset")).value_or(0) != 0) {
                co_return _abandon(QStringLiteral("партнёр не начал файл заново"));
            }
            offset = 0;
        }
    }
    // For example, an offset of 12 MiB for a 10 MiB file is rejected here rather than seeking past
    // the end.
    if (offset < 0 || offset > size) {
        co_return _abandon(QStringLiteral("неверное смещение докачки: ") + QString::number(offset));
    }
    if (offset == 0) {
        whole = std::make_unique<StreamHash>();
    }

    // The in-flight window counts from the resume point, so the already received prefix never
    // counts as unacknowledged.
    acknowledged_ = offset;
    if (offset > 0 && !file.seek(offset)) {
        co_return _abandon(file.errorString());
    }
    // An empty file shows 0 instead of dividing by zero.
    progress_.progress.set(size > 0 ? static_cast<double>(offset) / static_cast<double>(size) : 0.0);
    progress_.updateSpeed(offset, true);

    qint64 sent = offset;
    int chunks = 0;
    bool failed = false;
    while (sent < size && !cancelled_) {
        const QByteArray chunk = file.read(kChunk);
        // An empty read without an error means the file is shorter than its size at open. The loop
        // ends with sent below size, so no hash is sent.
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                co_return _abandon(file.errorString());
            }
            break;
        }
        rtc::DataChannel* channel = data_.channel();
        // The chunk is handed to the channel first, and the wait below lets the channel's buffer
        // drain before the next read.
        const rtc::Status written = channel ? channel->send(chunk) : rtc::Status::failure(QStringLiteral("Канал данных не готов"));
        if (!written.ok()) {
            progress_.clear();
            co_return written;
        }
        auto took = _channelTook();
        const bool taken = co_await took;
        if (!self) {
            co_return sessionGone();
        }
        // A false result with no cancel means the channel closed or is gone.
        if (!taken && !cancelled_) {
            progress_.clear();
            co_return rtc::Status::failure(QStringLiteral("Канал данных не готов"));
        }
        sent += chunk.size();
        if (whole) {
            whole->add(chunk);
        }
        progress_.progress.set(size > 0 ? static_cast<double>(sent) / static_cast<double>(size) : 0.0);
        progress_.updateSpeed(sent, false);
        // Every 8 chunks, i.e. 512 KiB, the sender yields for 1 ms so other events get handled.
        if (++chunks % 8 == 0) {
            auto pause = QCoro::sleepFor(1ms);
            co_await pause;
            if (!self) {
                co_return sessionGone();
            }
        }
        int fruitless = 0;
        // With more than 8 MiB unacknowledged, the sender waits for acknowledgements. Two waits in
        // a row that bring no new count, e.g. two 30 s timeouts, end the send as failed.
        while (sent - acknowledged_ > kMaxInFlight && !cancelled_) {
            const qint64 before = acknowledged_;
            auto waitAck = ack_.arm(timers_, kAnswerWait);
            co_await waitAck;
            if (!self) {
                co_return sessionGone();
            }
            if (acknowledged_ > before) {
                fruitless = 0;
            } else if (++fruitless >= 2) {
                failed = true;
                break;
            }
        }
        if (failed) {
            break;
        }
    }
    file.close();

    // A cancel wins over a failure, and it ends with a log line and no error.
    if (cancelled_) {
        co_return _endCancelled();
    }
    if (failed) {
        progress_.clear();
        log_(QStringLiteral("Передача прервана (нет ответа)"));
        co_return rtc::Status::failure(QStringLiteral("Передача прервана (нет ответа)"));
    }

    QJsonObject end{{QStringLiteral("t"), QStringLiteral("fe")}, {QStringLiteral("name"), name}};
    // The hash is sent only when it covers every byte from 0 to size.
    if (whole && sent == size) {
        auto hashed = whole->digest();
        const QByteArray digest = co_await hashed;
        if (!self) {
            co_return sessionGone();
        }
        // The receiver checks its file against it; older receivers ignore it.
        end.insert(QStringLiteral("sha"), QString::fromLatin1(digest.toHex()));
    }
    // The wait is armed before "fe" goes out, so an answer that comes at once finds it armed.
    auto waitFinished = finished_.arm(timers_, kFinishWait);
    data_.send(end);
    co_await waitFinished;
    if (!self) {
        co_return sessionGone();
    }
    progress_.clear();
    log_(QStringLiteral("Файл отправлен: ") + name);
    co_return rtc::Status{};
}

}  // namespace corvane
