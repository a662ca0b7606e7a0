/*
 * Scans SDP text line by line without a parser: each function splits the text on newlines, treats
 * every "m=" line as the start of a new media section and keeps state for that section until the
 * next one begins. midsOf and encodingNamesOf find sections by position, streamIdOf finds one by
 * its mid, and withStreamIds rebuilds the text with lines inserted. Lines none of them recognises
 * are skipped, so malformed input gives partial or empty results and never an error.
 */
#include "webrtc/internal/sdp_text.h"

#include <QHash>

namespace corvane::rtc::detail {

// Lines before the first "m=" belong to the session and are ignored, because no entry exists yet.
// A second "a=mid:" in the same section overwrites the first. Splitting on '\n' leaves a trailing
// '\r', which trimmed() strips from the value.
QStringList midsOf(const QString& sdp) {
    QStringList mids;
    for (const QString& line : sdp.split(u'\n')) {
        if (line.startsWith(QLatin1String("m="))) {
            mids << QString();
        } else if (line.startsWith(QLatin1String("a=mid:")) && !mids.isEmpty()) {
            mids.last() = line.mid(6).trimmed();
        }
    }
    return mids;
}

QString streamIdOf(const QString& sdp, const QString& mid) {
    QString sectionMid;
    QString sectionStream;
    // A section's mid is only known once its lines have been read, so the match is checked when
    // the next "m=" begins and once more after the last line. A matching section without an msid
    // gives an empty result and the scan goes on, so a later section with the same mid can still
    // answer.
    auto finish = [&]() -> QString { return sectionMid == mid ? sectionStream : QString(); };
    for (const QString& raw : sdp.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            if (QString found = finish(); !found.isEmpty()) {
                return found;
            }
            sectionMid.clear();
            sectionStream.clear();
        } else if (line.startsWith(QLatin1String("a=mid:"))) {
            sectionMid = line.mid(6);
        } else if (line.startsWith(QLatin1String("a=msid:"))) {
            // Keeps only the first word of "<stream> <track>": "a=msid:s1 t1" gives "s1".
            sectionStream = line.mid(7).section(u' ', 0, 0);
        }
    }
    return finish();
}

QStringList encodingNamesOf(const QString& sdp, int index) {
    QStringList formats;
    QHash<QString, QString> names;  // payload type → encoding name
    int section = -1;
    for (const QString& raw : sdp.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            // section starts at -1, so the first "m=" line makes it 0. Reaching index + 1 ends the
            // scan, because no later line can belong to the wanted section.
            if (++section > index) {
                break;
            }
            if (section == index) {
                // An "m=" line reads "m=<media> <port> <proto> <fmt>...", so the formats start at
                // the fourth word: "m=video 9 UDP/TLS/RTP/SAVPF 96 97" gives 96 and 97.
                formats = line.split(u' ', Qt::SkipEmptyParts).mid(3);
            }
        } else if (section == index && line.startsWith(QLatin1String("a=rtpmap:"))) {
            const QString map = line.mid(9);
            // For "a=rtpmap:96 VP8/90000" the key is "96" and the name is "VP8", the part before
            // the first slash.
            names.insert(map.section(u' ', 0, 0), map.section(u' ', 1).section(u'/', 0, 0));
        }
    }
    QStringList out;
    for (const QString& format : formats) {
        if (const QString name = names.value(format); !name.isEmpty()) {
            out << name;
        }
    }
    return out;
}

QString withStreamIds(const QString& sdp, const QList<QPair<QString, QString>>& streamAndTrack) {
    QStringList out;
    int videoSections = 0;
    const QPair<QString, QString>* sender = nullptr;  // of the current section, if it is one of ours
    bool sectionHasMsid = false;
    qsizetype midLine = -1;  // in `out`
    auto finishSection = [&] {
        if (sender != nullptr && !sender->first.isEmpty() && !sectionHasMsid && midLine >= 0) {
            out.insert(midLine + 1, QStringLiteral("a=msid:%1 %2").arg(sender->first, sender->second));
        }
    };
    for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1String("m="))) {
            finishSection();
            const bool video = line.startsWith(QLatin1String("m=video"));
            // Each "m=video" line moves the counter on, including video sections that have no
            // pair, so the k-th video section always takes the k-th pair. Audio and application
            // sections take no pair.
            sender = video && videoSections < streamAndTrack.size() ? &streamAndTrack[videoSections] : nullptr;
            videoSections += video ? 1 : 0;
            sectionHasMsid = false;
            midLine = -1;
        } else if (line.startsWith(QLatin1String("a=msid:"))) {
            sectionHasMsid = true;
        } else if (line.startsWith(QLatin1String("a=mid:"))) {
            // The index of the mid line in out is recorded so that finishSection can insert the
            // msid directly after it. A section without an "a=mid" line gets no msid.
            midLine = out.size();
        }
        out << line;
    }
    finishSection();
    return out.join(QStringLiteral("\r\n"));
}

}  // namespace corvane::rtc::detail
