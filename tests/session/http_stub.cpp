/*
 * Runs a loopback HTTP server on a port the system picks: each readable socket goes to serve,
 * which gathers bytes in a socket property until the headers end, records the path once, then,
 * unless silent, replies with status and body after delayMs and closes.
 */
#include "http_stub.h"

#include <QTcpSocket>
#include <QTimer>

namespace corvane::test {

HttpStub::HttpStub() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        }
    });
}

QUrl HttpStub::base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }

void HttpStub::serve(QTcpSocket* socket) {
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool()) {
        return;
    }
    socket->setProperty("answered", true);
    // The request line splits on spaces, so "GET /api/turn HTTP/1.1" gives "/api/turn"; value
    // returns an empty array when the element is absent.
    paths << QString::fromLatin1(request.split(' ').value(1));
    if (silent) {
        return;
    }
    const QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) +
                             " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body;
    QTimer::singleShot(delayMs, socket, [socket, reply] {
        socket->write(reply);
        socket->disconnectFromHost();
    });
}

}  // namespace corvane::test
