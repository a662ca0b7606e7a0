/*
 * Splits an ICE candidate line into whitespace tokens, reads type, protocol and address from fixed
 * positions, and turns types and per-type counts into Russian log text; anything missing stays
 * "?".
 */
#include "app/session/candidate_info.h"

#include <QRegularExpression>
#include <QStringList>

namespace corvane {

CandInfo _candInfo(const QString& candidate) {
    const QString unknown = QStringLiteral("?");
    if (candidate.isEmpty()) {
        return {unknown, unknown, unknown};
    }
    QString text = candidate;
    // Only the first "candidate:" (10 characters) is cut out, wherever it stands; text before it
    // stays part of the first token.
    if (const qsizetype at = text.indexOf(QLatin1String("candidate:")); at >= 0) {
        text.remove(at, 10);
    }
    static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
    const QStringList tokens = text.trimmed().split(blanks, Qt::SkipEmptyParts);

    CandInfo info{unknown, unknown, unknown};
    if (tokens.size() >= 3) {
        info.protocol = tokens[2].toLower();
    }
    if (tokens.size() >= 6) {
        info.address = tokens[4] + QLatin1Char(':') + tokens[5];
    }
    // "typ" may stand anywhere; as the last token it leaves the type "?".
    if (const qsizetype typ = tokens.indexOf(QStringLiteral("typ")); typ >= 0 && typ + 1 < tokens.size()) {
        info.type = tokens[typ + 1];
    }
    return info;
}

QString _candKindRu(const QString& type) {
    if (type == QLatin1String("host")) {
        return QStringLiteral("локальный");
    }
    if (type == QLatin1String("srflx")) {
        return QStringLiteral("через STUN");
    }
    if (type == QLatin1String("relay")) {
        return QStringLiteral("через TURN-релей");
    }
    if (type == QLatin1String("prflx")) {
        return QStringLiteral("peer-reflexive");
    }
    // Types not listed above are shown as they came.
    return type;
}

QString _candSummary(const CandidateCounts& counts) {
    if (counts.isEmpty()) {
        return QStringLiteral("нет ни одного");
    }
    const int relay = counts.value(QStringLiteral("relay"));
    QString text = QStringLiteral("локальных %1, STUN %2, релей %3")
                       .arg(counts.value(QStringLiteral("host")))
                       .arg(counts.value(QStringLiteral("srflx")))
                       .arg(relay);
    // value() gives 0 for an absent key, so non-empty counts with no "relay" entry get the
    // warning.
    if (relay == 0) {
        text += QStringLiteral("  (⚠ РЕЛЕЯ НЕТ)");
    }
    return text;
}

}  // namespace corvane
