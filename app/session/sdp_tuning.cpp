/*
 * Rewrites an SDP text in several walks over its lines. The first walk collects the payload types
 * that video sections map to VP8, VP9, H264 or AV1. The second walk appends the bitrate parameters
 * to those types' fmtp lines and adds a bandwidth line to each video section. Types still without
 * an fmtp line get a new one in a last walk. In each walk a SectionTracker carries the current
 * section from line to line.
 */
#include "app/session/sdp_tuning.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace corvane {
namespace {

// Appended after a codec's own fmtp parameters with a semicolon between them: the start, floor and
// ceiling the header gives.
const QString kBitrateParams =
    QStringLiteral("x-google-start-bitrate=10000;x-google-min-bitrate=3000;x-google-max-bitrate=30000");

// Keeps track of whether the walk is inside a video media section.
class SectionTracker {
public:
    // Called once per line, in order. An m= line switches the state and any other line keeps it,
    // so lines before the first m= line count as outside video.
    bool enter(const QString& line) {
        if (line.startsWith(QLatin1String("m="))) {
            inVideo_ = line.startsWith(QLatin1String("m=video"));
        }
        return inVideo_;
    }

private:
    bool inVideo_ = false;
};

QSet<QString> videoPayloadTypes(const QStringList& lines) {
    // Capture 1 is the payload type: "a=rtpmap:96 VP8/90000" gives "96". Rtpmap lines of other
    // encodings are not collected.
    static const QRegularExpression rtpmap(QStringLiteral(R"(^a=rtpmap:(\d+) (VP8|VP9|H264|AV1)\b)"));
    QSet<QString> types;
    SectionTracker section;
    for (const QString& line : lines) {
        if (section.enter(line)) {
            if (auto m = rtpmap.match(line); m.hasMatch()) {
                types.insert(m.captured(1));
            }
        }
    }
    return types;
}

}  // namespace

QString _tuneSdp(const QString& sdp) {
    if (sdp.isEmpty()) {
        return sdp;
    }
    QString text = sdp;
    // A text ending in CR LF splits with a trailing empty line, which the join turns back into a
    // final CR LF.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QSet<QString> video = videoPayloadTypes(lines);

    static const QRegularExpression fmtp(QStringLiteral(R"(^a=fmtp:(\d+) (.*)$)"));
    QSet<QString> done;
    QStringList out;
    SectionTracker section;
    for (const QString& line : lines) {
        const bool inVideo = section.enter(line);
        if (inVideo) {
            if (auto m = fmtp.match(line); m.hasMatch() && video.contains(m.captured(1))) {
                out << QStringLiteral("a=fmtp:") + m.captured(1) + QLatin1Char(' ') + m.captured(2) +
                           QLatin1Char(';') + kBitrateParams;
                done.insert(m.captured(1));
                continue;
            }
        }
        out << line;
        if (inVideo && line.startsWith(QLatin1String("c="))) {
            out << QStringLiteral("b=AS:30000");
        }
    }
    // Set containment: true when every video type got its fmtp, including the case of no video
    // types at all.
    if (done.contains(video)) {
        return out.join(QLatin1String("\r\n"));
    }

    // Video payload types without an fmtp line get one of their own, right after
    // their rtpmap line (whichever section that is in, as the rule has always been).
    static const QRegularExpression rtpmap(QStringLiteral(R"(^a=rtpmap:(\d+) )"));
    QStringList withNew;
    for (const QString& line : out) {
        withNew << line;
        if (auto m = rtpmap.match(line); m.hasMatch() && video.contains(m.captured(1)) && !done.contains(m.captured(1))) {
            withNew << QStringLiteral("a=fmtp:") + m.captured(1) + QLatin1Char(' ') + kBitrateParams;
        }
    }
    return withNew.join(QLatin1String("\r\n"));
}

}  // namespace corvane
