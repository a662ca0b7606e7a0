// A loopback HTTP server with fixed answers per path, recording what it was
// sent. It stands in for the account server where a test needs answers the
// real server never gives (500s, silence, broken bodies).
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace corvane::test {

// One canned reply per path. A path with no answer gets a 404 with a not_found error body.
struct CannedAnswer {
    int status = 200;
    QByteArray body;
    bool silent = false;            // never answer
    bool withContentLength = true;  // false: the body ends with the connection
};

struct SeenRequest {
    QByteArray method;
    QByteArray path;
    // Names are lower-cased and values trimmed; a repeated header keeps only its last value.
    QMap<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
};

class CannedHttpServer : public QObject {
public:
    // Listens on a system-chosen loopback port. Each accepted socket is parented to the server, so
    // it is freed with it.
    CannedHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { onData(socket); });
            }
        });
    }

    QString baseUrl() const { return QString("http://127.0.0.1:%1").arg(server_.serverPort()); }
    void answer(const QByteArray& path, CannedAnswer canned) { answers_[path] = canned; }
    const QList<SeenRequest>& requests() const { return requests_; }

private:
    // Bytes arrive in pieces, so each socket's bytes collect in a buffer until the blank line
    // ending the head is seen. The code then waits until Content-Length body bytes are buffered.
    // Example: a head ending at offset 100 with Content-Length 10 needs at least 114 buffered
    // bytes.
    void onData(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return;
        }
        SeenRequest request;
        // Splitting on '\n' and trimming removes the '\r' of each CRLF line end.
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        // The raw request target is stored, so a query string would make a path that matches no
        // answer.
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines without a colon, or starting with one, are skipped.
            if (colon > 0) {
                request.headers[lines[i].left(colon).trimmed().toLower()] =
                    lines[i].mid(colon + 1).trimmed();
            }
        }
        // A request without Content-Length is taken as having an empty body.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headEnd + 4 + length) {
            return;
        }
        request.body = buffer.mid(headEnd + 4, length);
        buffers_.remove(socket);
        requests_.append(request);
        const CannedAnswer canned =
            answers_.value(request.path, CannedAnswer{404, "{\"error\":\"not_found\"}"});
        if (canned.silent) {
            // A silent answer is still recorded, but the socket stays open with no reply.
            return;
        }
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(canned.status) + " X\r\n";
        // Without Content-Length, the client can only find the body's end when the connection
        // closes.
        if (canned.withContentLength) {
            reply += "Content-Length: " + QByteArray::number(canned.body.size()) + "\r\n";
        }
        reply += "Connection: close\r\n\r\n" + canned.body;
        socket->write(reply);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QMap<QByteArray, CannedAnswer> answers_;
    QMap<QTcpSocket*, QByteArray> buffers_;
    QList<SeenRequest> requests_;
};

}  // namespace corvane::test
