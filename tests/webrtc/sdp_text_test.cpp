// SDP text helpers: the stream ids added to our own descriptions land in the
// right sections, and a partner's description (outside input) is read into
// mids and stream ids without surprises.
#include "webrtc/internal/sdp_text.h"

#include <gtest/gtest.h>

namespace corvane::rtc::detail {
namespace {

// Joins lines with CRLF and adds no trailing line break, which is the form the expected texts
// take.
QString sdp(const QStringList& lines) { return lines.join(QStringLiteral("\r\n")); }

// Session lines whose BUNDLE group names two video mids and one application mid.
const QStringList kSession{QStringLiteral("v=0"), QStringLiteral("o=- 1 0 IN IP4 0.0.0.0"), QStringLiteral("s=-"),
                           QStringLiteral("t=0 0"), QStringLiteral("a=group:BUNDLE video0 video1 application2")};

// The msid line, when given, comes right after the mid line. This is where withStreamIds is
// expected to insert it.
QStringList videoSection(const QString& mid, const QString& msid = {}) {
    QStringList lines{QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96"), QStringLiteral("c=IN IP4 0.0.0.0"),
                      QStringLiteral("a=sendonly"), QStringLiteral("a=mid:") + mid};
    if (!msid.isEmpty()) {
        lines << QStringLiteral("a=msid:") + msid;
    }
    lines << QStringLiteral("a=rtpmap:96 VP8/90000") << QStringLiteral("a=rtcp-fb:96 nack pli");
    return lines;
}

// Data-channel section with no rtpmap, so it carries no codecs and gets no stream id.
const QStringList kApplication{QStringLiteral("m=application 9 UDP/DTLS/SCTP webrtc-datachannel"),
                               QStringLiteral("c=IN IP4 0.0.0.0"), QStringLiteral("a=mid:application2"),
                               QStringLiteral("a=sctp-port:5000")};

// Senders are matched to video sections in order, skipping the application section wherever it
// appears.
TEST(SdpText, EverySenderSectionGetsItsStreamAfterItsMid) {
    const QList<QPair<QString, QString>> senders{{QStringLiteral("screen"), QStringLiteral("trackA")},
                                                 {QStringLiteral("camera"), QStringLiteral("trackB")}};
    const QStringList screen = videoSection(QStringLiteral("video0"), QStringLiteral("screen trackA"));
    const QStringList camera = videoSection(QStringLiteral("video1"), QStringLiteral("camera trackB"));
    struct Case {
        const char* name;
        QStringList offer;
        QStringList expected;
    };
    // A track added after the data channel was negotiated gets its section
    // behind the application section.
    for (const Case& c : {Case{"two senders", kSession + videoSection(QStringLiteral("video0")) +
                                                  videoSection(QStringLiteral("video1")) + kApplication,
                               kSession + screen + camera + kApplication},
                          Case{"sender after the data section", kSession + videoSection(QStringLiteral("video0")) +
                                                                    kApplication + videoSection(QStringLiteral("video1")),
                               kSession + screen + kApplication + camera}}) {
        // Compared as std::string so a mismatch prints both full texts.
        EXPECT_EQ(withStreamIds(sdp(c.offer), senders).toStdString(), sdp(c.expected).toStdString()) << c.name;
    }
}

// Each case must return the input unchanged: a section that already has an msid, an empty stream
// id, and an empty sender list.
TEST(SdpText, SectionsThatAreNotOursStayAsTheyAre) {
    struct Case {
        const char* name;
        QString sdp;
        QList<QPair<QString, QString>> ids;
    };
    const QString withMsid = sdp(kSession + videoSection(QStringLiteral("video0"), QStringLiteral("old t")));
    const QString plain = sdp(kSession + videoSection(QStringLiteral("video0")) + kApplication);
    for (const Case& c : {Case{"already annotated", withMsid, {{QStringLiteral("new"), QStringLiteral("t")}}},
                          Case{"no stream id given", plain, {{QString(), QStringLiteral("t")}}},
                          Case{"no senders", plain, {}}}) {
        EXPECT_EQ(withStreamIds(c.sdp, c.ids), c.sdp) << c.name;
    }
}

// The second video section has no mid line and yields an empty entry. The stream id is the first
// word of the msid, so "desk track-1" gives "desk".
TEST(SdpText, MidsAndStreamsOfAPartnersDescription) {
    // A partner may end lines with "\n" only and leave mids out.
    const QString remote = (kSession + videoSection(QStringLiteral("v0"), QStringLiteral("desk track-1")) +
                            QStringList{QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96")} + kApplication)
                               .join(u'\n');
    EXPECT_EQ(midsOf(remote), (QStringList{QStringLiteral("v0"), QString(), QStringLiteral("application2")}));
    EXPECT_EQ(streamIdOf(remote, QStringLiteral("v0")), QStringLiteral("desk"));
    EXPECT_EQ(streamIdOf(remote, QStringLiteral("application2")), QString());
    EXPECT_EQ(streamIdOf(remote, QStringLiteral("unknown")), QString());

    // Empty text, blank lines, bare m-lines, an msid with no value, and rtpmap lines missing the
    // number or name all read as empty. withStreamIds returns each of them unchanged.
    for (const QString& junk : {QString(), QStringLiteral("\r\n\r\n"), QStringLiteral("m=\nm=\n\n"),
                                QStringLiteral("a=mid:x\r\nm=video\r\na=msid:"),
                                QStringLiteral("m=video 9 P 96 98\na=rtpmap:96\na=rtpmap: VP8/90000\na=rtpmap:98 ")}) {
        EXPECT_EQ(streamIdOf(junk, QStringLiteral("x")), QString());
        EXPECT_EQ(withStreamIds(junk, {{QStringLiteral("s"), QStringLiteral("t")}}), junk);
        EXPECT_EQ(encodingNamesOf(junk, 0), QStringList());
    }
}

// Names follow the m-line's format order, not the rtpmap order: 98 96 97 gives H264, VP8, rtx.
// Index 2 is the application section with no codecs; indices 3 and -1 name no section.
TEST(SdpText, CodecsOfASectionInTheOrderOfItsFormats) {
    const QString remote = sdp(kSession + QStringList{QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 98 96 97"),
                                                      QStringLiteral("a=rtpmap:96 VP8/90000"),
                                                      QStringLiteral("a=rtpmap:97 rtx/90000"),
                                                      QStringLiteral("a=fmtp:97 apt=96"),
                                                      QStringLiteral("a=rtpmap:98 H264/90000")} +
                               videoSection(QStringLiteral("video1")) + kApplication);
    struct Case {
        int index;
        QStringList names;
    };
    for (const Case& c : {Case{0, {QStringLiteral("H264"), QStringLiteral("VP8"), QStringLiteral("rtx")}},
                          Case{1, {QStringLiteral("VP8")}}, Case{2, {}}, Case{3, {}}, Case{-1, {}}}) {
        EXPECT_EQ(encodingNamesOf(remote, c.index), c.names) << c.index;
    }
}

}  // namespace
}  // namespace corvane::rtc::detail
