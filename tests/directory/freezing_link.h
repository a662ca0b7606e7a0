// A TCP link on loopback between a client and a server that can freeze:
// from then on the bytes of the connections it carries are dropped both
// ways, as on a network cut that neither end is told of, while new
// connections pass again.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

namespace corvane::test {

class FreezingLink : public QObject {
public:
    explicit FreezingLink(quint16 targetPort) : targetPort_(targetPort) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection()) {
                _carry(client);
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    // The connections carried so far go silent; later ones pass.
    void freeze() { frozen_.append(carried_); }
    qsizetype connections() const { return carried_.size(); }

private:
    void _carry(QTcpSocket* client) {
        client->setParent(this);
        auto* target = new QTcpSocket(this);
        target->connectToHost(QHostAddress::LocalHost, targetPort_);
        carried_.append(client);
        const auto forward = [this, client](QTcpSocket* from, QTcpSocket* to) {
            const QByteArray bytes = from->readAll();
            if (!frozen_.contains(client)) {
                to->write(bytes);
            }
        };
        QObject::connect(client, &QTcpSocket::readyRead, this, [=] { forward(client, target); });
        QObject::connect(target, &QTcpSocket::readyRead, this, [=] { forward(target, client); });
    }

    QTcpServer server_;
    quint16 targetPort_;
    QList<QTcpSocket*> carried_;
    QList<QTcpSocket*> frozen_;
};

}  // namespace corvane::test
