#include "app/shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>

namespace corvane {
namespace {

constexpr char kShowRequest[] = "show\n";
// Unix socket paths are limited to about 107 bytes.
constexpr qsizetype kMaxSocketPath = 100;

QString serverNameFor(const QString& dataDir) {
    const QString inFolder = dataDir + "/corvane.sock";
    if (inFolder.toUtf8().size() <= kMaxSocketPath) {
        return inFolder;
    }
    const QByteArray hash = QCryptographicHash::hash(dataDir.toUtf8(), QCryptographicHash::Sha256);
    return "corvane-" + QString::fromLatin1(hash.toHex().left(16));
}

}  // namespace

SingleInstance::SingleInstance(QString dataDir)
    : dataDir_(QDir::cleanPath(std::move(dataDir))), serverName_(serverNameFor(dataDir_)) {}

SingleInstance::~SingleInstance() {
    release();
}

bool SingleInstance::claim(std::function<void()> onSecondStart) {
    release();
    QDir().mkpath(dataDir_);
    lock_ = std::make_unique<QLockFile>(dataDir_ + "/corvane.lock");
    // Only a dead owner makes the lock stale, never its age: a copy may run for weeks.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        onSecondStart_ = std::move(onSecondStart);
        _listen();
        return true;
    }
    const bool heldByAnotherCopy = lock_->error() == QLockFile::LockFailedError;
    lock_.reset();
    if (!heldByAnotherCopy) {
        return true;
    }
    _notifyFirstCopy();
    return false;
}

void SingleInstance::release() {
    server_.reset();
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
    onSecondStart_ = nullptr;
}

void SingleInstance::_listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket left behind is from a copy that died.
    QLocalServer::removeServer(serverName_);
    if (!server_->listen(serverName_)) {
        server_.reset();
        return;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine()) {
                    return;
                }
                const bool show = socket->readLine(64) == kShowRequest;
                socket->disconnectFromServer();
                if (show && onSecondStart_) {
                    onSecondStart_();
                }
            });
        }
    });
}

void SingleInstance::_notifyFirstCopy() const {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(2000)) {
        return;
    }
    // Once the bytes are in the socket the first copy reads them even after we exit.
    socket.write(kShowRequest);
    socket.waitForBytesWritten(2000);
}

}  // namespace corvane
