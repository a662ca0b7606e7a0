/*
 * Receives one announced file at a time. begin picks the target, opens it and answers with the
 * offset, resuming from bytes already on disk when allowed. onBytes appends chunks, feeds them to
 * the running hash and acknowledges progress. finish closes the file, compares the hash with the
 * sender's and reports through the hooks, while abort closes the file and leaves it on disk.
 * begin, finish and abort each bump generation_, so a begin that is suspended while hashing an
 * existing prefix stops once any of them has run after it.
 */
#include "app/session/file_receiver.h"

#include "app/session/data_protocol.h"
#include "app/session/message_fields.h"
#include "app/session/stream_hash.h"
#include "app/session/transfer_files.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

namespace corvane {
namespace {

// An acknowledgement once the receiver holds 2 MiB more than it last said.
constexpr qint64 kAckStep = 2 * 1024 * 1024;

// Builds an object whose only field is "t", set to the given message type.
QJsonObject message(const char* type) { return {{QStringLiteral("t"), QLatin1String(type)}}; }

}  // namespace

FileReceiver::FileReceiver(DataProtocol& data, TransferProgress& progress, SessionLog log, Hooks hooks)
    : data_(data), progress_(progress), log_(std::move(log)), hooks_(std::move(hooks)) {}

FileReceiver::~FileReceiver() { _closeSink(); }

QCoro::Task<void> FileReceiver::begin(QJsonObject announce) {
    QPointer<FileReceiver> self(this);
    // This value is compared after the prefix hash to see whether a later begin, finish or abort
    // ran during the wait.
    const quint64 generation = ++generation_;
    opening_ = false;
    // Any file still open from an earlier receive is flushed and closed before a new target is
    // chosen.
    _closeSink();
    path_.clear();
    const std::optional<QString> announced = readText(announce, QStringLiteral("name"));
    // An announce without a name falls back to "file". A name that receivedFileName rejects yields
    // no value and ends in a refusal below.
    const std::optional<QString> name = receivedFileName(announced.value_or(QStringLiteral("file")));
    name_ = name.value_or(QString());
    // An absent or negative size becomes 0, so onBytes then has no room and stops the first
    // non-empty chunk as an overrun.
    size_ = std::max<qint64>(0, readInt(announce, QStringLiteral("size")).value_or(0));
    if (!name) {
        // Nothing is opened on refusal, so onBytes drops any bytes that still arrive.
        _refuse(QStringLiteral("недопустимое имя файла"));
        co_return;
    }

    const QString dest = readText(announce, QStringLiteral("dest")).value_or(QString());
    QString target;
    // The partner's dest is used only when the hook accepts its local path; otherwise the file
    // goes to the downloads folder under the checked name.
    if (!dest.isEmpty() && hooks_.mayWriteTo(localPathOf(dest))) {
        target = localPathOf(dest);
        const QString folder = QFileInfo(target).path();
        if (!QDir().mkpath(folder)) {
            _refuse(QStringLiteral("не удалось создать папку ") + folder);
            co_return;
        }
    } else {
        if (!QDir().mkpath(downloadsDir())) {
            _refuse(QStringLiteral("не удалось создать папку ") + downloadsDir());
            co_return;
        }
        target = QDir::toNativeSeparators(downloadsDir() + QLatin1Char('/') + *name);
    }

    // A longer file is not ours to extend: it is overwritten from the start.
    const QFileInfo existing(target);
    qint64 offset = 0;
    // For example, 3 MiB on disk for a 10 MiB announce resumes at 3 MiB, and a file exactly the
    // announced size resumes at its end, so no bytes follow.
    if (!readBool(announce, QStringLiteral("restart")) && existing.isFile() && existing.size() <= size_) {
        offset = existing.size();
    }
    auto hash = std::make_unique<StreamHash>();
    std::optional<QByteArray> prefix;
    if (offset > 0) {
        // opening_ keeps receiving() true during the prefix hash, so a cancel in that window still
        // reaches abort and bumps the generation.
        opening_ = true;
        auto hashing = hash->addFilePrefix(target, offset);
        prefix = co_await hashing;
        // Either this object is gone or a newer call took over, so this begin must not open the
        // file or answer.
        if (!self || generation != generation_) {
            co_return;
        }
        opening_ = false;
        // When the prefix could not be hashed, the file is rewritten from 0 with a fresh hash.
        if (!prefix) {
            offset = 0;
            hash = std::make_unique<StreamHash>();
        }
    }
    // The same hash object that read the prefix continues with the received bytes, so its digest
    // covers the file from byte 0.
    whole_ = std::move(hash);

    auto sink = std::make_unique<QFile>(target);
    // Append keeps the bytes whose hash goes to the sender; offset 0 truncates whatever was there.
    if (!sink->open(offset == 0 ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::WriteOnly | QIODevice::Append)) {
        _refuse(sink->errorString());
        co_return;
    }
    sink_ = std::move(sink);
    path_ = target;
    // Both counters start at the offset, so the first acknowledgement comes 2 MiB after it.
    received_ = offset;
    lastAcknowledged_ = offset;
    progress_.updateSpeed(offset, true);

    QJsonObject resume = message("rs");
    resume.insert(QStringLiteral("offset"), offset);
    if (offset > 0) {
        // The sender checks this before seeking; older senders ignore it.
        resume.insert(QStringLiteral("sha"), QString::fromLatin1(prefix->toHex()));
    }
    data_.send(resume);
    log_(QStringLiteral("Приём: ") + name_ + QStringLiteral(" -> ") + target + QStringLiteral(" (с ") +
         QString::number(offset) + QStringLiteral(" б)"));
}

void FileReceiver::_refuse(const QString& error) {
    log_(QStringLiteral("Не удалось открыть файл: ") + error);
    // Offset 0 without "sha" is the answer for a receive that did not start.
    data_.send({{QStringLiteral("t"), QStringLiteral("rs")}, {QStringLiteral("offset"), 0}});
}

void FileReceiver::onBytes(const QByteArray& bytes) {
    if (!sink_) {
        return;
    }
    // Never more than announced: a partner that overruns is stopped.
    const qint64 room = size_ - received_;
    const bool overrun = bytes.size() > room;
    const QByteArray part = overrun ? bytes.left(room) : bytes;
    // A short write cancels both sides; abort keeps whatever was written for a later resume.
    if (!part.isEmpty() && sink_->write(part) != part.size()) {
        log_(QStringLiteral("Не удалось записать файл: ") + sink_->errorString());
        data_.send(message("cancel"));
        abort();
        return;
    }
    whole_->add(part);
    received_ += part.size();
    progress_.show(QStringLiteral("↓ ") + name_, received_, size_);
    progress_.updateSpeed(received_, false);
    if (overrun) {
        log_(QStringLiteral("Партнёр прислал больше байт, чем объявил: ") + name_);
        data_.send(message("cancel"));
        abort();
        return;
    }
    // The acknowledgement carries the total received, not the increase since the last one.
    if (received_ - lastAcknowledged_ >= kAckStep) {
        data_.send({{QStringLiteral("t"), QStringLiteral("ack")}, {QStringLiteral("n"), received_}});
        lastAcknowledged_ = received_;
    }
}

QCoro::Task<void> FileReceiver::finish(QJsonObject end) {
    QPointer<FileReceiver> self(this);
    // A begin still hashing its prefix sees the new generation and gives up.
    ++generation_;
    opening_ = false;
    // A finish after a refusal or an abort has no open file and reports ended(false).
    const bool hadSink = sink_ != nullptr;
    _closeSink();
    progress_.clear();
    const QString name = name_;
    const QString path = std::exchange(path_, QString());
    const std::unique_ptr<StreamHash> hash = std::move(whole_);
    bool whole = hadSink;
    if (!name.isEmpty() && !path.isEmpty()) {
        const std::optional<QString> sha = readText(end, QStringLiteral("sha"));
        QByteArray ours;
        if (hadSink && sha && hash) {
            auto hashed = hash->digest();
            ours = co_await hashed;
            // Only destruction is checked here; the state that finish needs was already taken out
            // of the members.
            if (!self) {
                co_return;
            }
        }
        // Without a sender hash, ours stays empty and the file counts as saved. A mismatch keeps
        // the file but reports it as not whole.
        if (!ours.isEmpty() && QString::fromLatin1(ours.toHex()) != sha->toLower()) {
            whole = false;
            log_(QStringLiteral("Контрольная сумма не совпала, файл повреждён: ") + path);
        } else {
            log_(QStringLiteral("Файл сохранён: ") + path);
            if (hooks_.fileReceived) {
                hooks_.fileReceived(name, path);
            }
        }
    }
    // "fa" is sent in every case, including after a refusal, so the sender's wait for it ends.
    data_.send(message("fa"));
    if (hooks_.ended) {
        hooks_.ended(whole);
    }
}

// The partial file stays on disk; the next begin for the same target without "restart" resumes it.
void FileReceiver::abort() {
    ++generation_;
    opening_ = false;
    _closeSink();
    path_.clear();
    whole_.reset();
    progress_.clear();
    if (hooks_.ended) {
        hooks_.ended(false);
    }
    log_(QStringLiteral("Передача отменена (частичный файл сохранён для докачки)"));
}

void FileReceiver::_closeSink() {
    if (sink_) {
        sink_->flush();
        sink_->close();
        sink_.reset();
    }
}

}  // namespace corvane
