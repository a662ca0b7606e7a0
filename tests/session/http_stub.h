// A one-route HTTP server on 127.0.0.1 for the ICE list: answers every
// request with the configured status and body after the configured delay,
// or never answers at all.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

namespace corvane::test {

class HttpStub : public QObject {
    Q_OBJECT
public:
    HttpStub();
    QUrl base() const;

    int status = 200;
    QByteArray body;
    int delayMs = 0;
    bool silent = false;  // accept and read, never answer
    QStringList paths;    // request paths seen

private:
    void serve(QTcpSocket* socket);
    QTcpServer server_;
};

}  // namespace corvane::test
