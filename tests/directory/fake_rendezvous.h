// A plain-WebSocket stand-in for the rendezvous server on loopback: it
// records every text the client sends, can speak to it, and can go away and
// come back on the same port. For the client's own reading and reconnect
// rules; relays between clients are tested against the real server.
#pragma once

#include <QList>
#include <QWebSocket>
#include <QWebSocketServer>

namespace corvane::test {

class FakeRendezvous : public QObject {
public:
    FakeRendezvous() : server_("fake", QWebSocketServer::NonSecureMode) { start(0); }
    // Over TLS with the given certificate and key.
    explicit FakeRendezvous(const QSslConfiguration& tls)
        : server_("fake", QWebSocketServer::SecureMode), secure_(true) {
        server_.setSslConfiguration(tls);
        start(0);
    }

    bool start(quint16 port) {
        if (!server_.listen(QHostAddress::LocalHost, port)) {
            return false;
        }
        port_ = server_.serverPort();
        QObject::connect(&server_, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                sockets_.append(socket);
                QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                                 [this](const QString& text) { received_.append(text); });
            }
        });
        return true;
    }
    // Closes every connection and stops listening.
    void stop() {
        QObject::disconnect(&server_, nullptr, this, nullptr);
        server_.close();
        for (QWebSocket* socket : sockets_) {
            socket->abort();
            socket->deleteLater();
        }
        sockets_.clear();
    }
    void sendToAll(const QString& text) {
        for (QWebSocket* socket : sockets_) {
            socket->sendTextMessage(text);
        }
    }

    QString url() const {
        return QString("%1://127.0.0.1:%2/ws").arg(secure_ ? "wss" : "ws").arg(port_);
    }
    quint16 port() const { return port_; }
    const QStringList& received() const { return received_; }
    qsizetype connections() const { return sockets_.size(); }

private:
    QWebSocketServer server_;
    QList<QWebSocket*> sockets_;
    QStringList received_;
    quint16 port_ = 0;
    bool secure_ = false;
};

}  // namespace corvane::test
