// Reading and annotating SDP text. Remote descriptions are outside input:
// every function takes any text and returns a neutral result for what it
// cannot read.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace corvane::rtc::detail {

// "a=mid:" values in the order of the media sections (empty for a section
// without one).
QStringList midsOf(const QString& sdp);

// Stream id of the media section with that mid, from "a=msid:<stream> <track>";
// empty when there is none.
QString streamIdOf(const QString& sdp, const QString& mid);

// Encoding names ("VP8", ...) of the media section at `index` (0-based), in
// the order of its "m=" line's formats; formats without an "a=rtpmap" line
// are left out. Empty when there is no such section.
QStringList encodingNamesOf(const QString& sdp, int index);

// webrtcbin 1.22 leaves "a=msid" out of its descriptions; the partner needs
// it to group tracks into streams, so it is added after the "a=mid" line of
// our senders' sections (the k-th video section, wherever it stands, belongs
// to the k-th {stream, track} pair; pairs with an empty stream and sections
// that have an "a=msid" already are left as they are).
QString withStreamIds(const QString& sdp, const QList<QPair<QString, QString>>& streamAndTrack);

}  // namespace corvane::rtc::detail
