#include "webrtc/internal/ice_servers.h"

#include <QUrl>

namespace corvane::rtc::detail {

namespace {

struct ParsedUrl {
    QString scheme;     // stun, turn, turns
    QString hostPort;   // host[:port], IPv6 in brackets
    QString transport;  // empty, "udp" or "tcp"
    QString error;
};

bool validHostPort(const QString& hostPort) {
    if (hostPort.isEmpty()) {
        return false;
    }
    for (QChar c : hostPort) {
        const bool allowed = c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u':' || c == u'[' || c == u']';
        if (!allowed || c.unicode() > 127) {
            return false;
        }
    }
    return true;
}

ParsedUrl parse(const QString& url) {
    ParsedUrl out;
    const qsizetype colon = url.indexOf(u':');
    if (colon <= 0) {
        out.error = QStringLiteral("no scheme");
        return out;
    }
    out.scheme = url.left(colon).toLower();
    QString rest = url.mid(colon + 1);
    if (rest.startsWith(QLatin1String("//"))) {
        rest = rest.mid(2);
    }
    const qsizetype query = rest.indexOf(u'?');
    if (query >= 0) {
        const QString params = rest.mid(query + 1);
        rest = rest.left(query);
        for (const QString& param : params.split(u'&', Qt::SkipEmptyParts)) {
            if (param.startsWith(QLatin1String("transport="), Qt::CaseInsensitive)) {
                out.transport = param.mid(10).toLower();
            }
        }
        if (!out.transport.isEmpty() && out.transport != QLatin1String("udp") && out.transport != QLatin1String("tcp")) {
            out.error = QStringLiteral("unknown transport \"%1\"").arg(out.transport);
            return out;
        }
    }
    if (!validHostPort(rest)) {
        out.error = QStringLiteral("bad host");
        return out;
    }
    out.hostPort = rest;
    if (out.scheme != QLatin1String("stun") && out.scheme != QLatin1String("turn") &&
        out.scheme != QLatin1String("turns")) {
        out.error = QStringLiteral("unsupported scheme \"%1\"").arg(out.scheme);
    }
    return out;
}

QString encoded(const QString& credential) {
    return QString::fromLatin1(QUrl::toPercentEncoding(credential));
}

}  // namespace

GstIceServers toGstIceServers(const QList<IceServer>& servers) {
    GstIceServers out;
    for (const IceServer& server : servers) {
        for (const QString& url : server.urls) {
            const ParsedUrl parsed = parse(url.trimmed());
            if (!parsed.error.isEmpty()) {
                out.skipped << QStringLiteral("%1: %2").arg(url, parsed.error);
                continue;
            }
            if (parsed.scheme == QLatin1String("stun")) {
                if (out.stunServer.isEmpty()) {
                    out.stunServer = QStringLiteral("stun://") + parsed.hostPort;
                } else {
                    out.skipped << QStringLiteral("%1: only one STUN server is used").arg(url);
                }
                continue;
            }
            QString uri = parsed.scheme + QStringLiteral("://") + encoded(server.username) + u':' +
                          encoded(server.credential) + u'@' + parsed.hostPort;
            if (!parsed.transport.isEmpty()) {
                uri += QStringLiteral("?transport=") + parsed.transport;
            }
            out.turnServers << uri;
        }
    }
    return out;
}

}  // namespace corvane::rtc::detail
