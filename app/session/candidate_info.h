// What the session logs about ICE candidates: type, protocol and address of
// one candidate line, the type in words, and a summary of the candidates
// counted by type (which makes a missing relay visible in the log).
#pragma once

#include <QMap>
#include <QString>

namespace corvane {

struct CandInfo {
    QString type;      // "host", "srflx", "relay", "prflx", ... or "?"
    QString protocol;  // lower case, or "?"
    QString address;   // "address:port", or "?"
};

// Counts by candidate type ("host", "srflx", "relay", "prflx" or "?").
using CandidateCounts = QMap<QString, int>;

CandInfo _candInfo(const QString& candidate);
QString _candKindRu(const QString& type);
QString _candSummary(const CandidateCounts& counts);

}  // namespace corvane
