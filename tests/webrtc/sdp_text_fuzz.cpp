// Fuzz target: a partner's SDP text read for mids, stream ids and codecs, and our
// stream ids added to it. Adding never drops or reorders a line.
#include "webrtc/internal/sdp_text.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane::rtc::detail;
    const QString sdp = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList mids = midsOf(sdp);
    for (qsizetype i = 0; i < mids.size(); ++i) {
        streamIdOf(sdp, mids[i]);
        encodingNamesOf(sdp, int(i));
    }
    const QStringList before = sdp.split(QStringLiteral("\r\n"));
    const QStringList after =
        withStreamIds(sdp, {{QStringLiteral("s1"), QStringLiteral("t1")}, {QStringLiteral("s2"), QStringLiteral("t2")}})
            .split(QStringLiteral("\r\n"));
    qsizetype next = 0;
    for (const QString& line : after) {
        if (next < before.size() && line == before[next]) {
            ++next;
        } else if (!line.startsWith(QLatin1String("a=msid:s"))) {
            std::abort();
        }
    }
    if (next != before.size() || after.size() - before.size() > 2) {
        std::abort();
    }
    return 0;
}
