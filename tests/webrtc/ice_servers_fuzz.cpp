// Fuzz target: ICE server entries as they come from the account server. Input
// lines: URL, username, credential. Every result must be a well-formed URI.
#include "webrtc/internal/ice_servers.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QStringList parts = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(u'\n');
    corvane::rtc::IceServer server{{parts.value(0)}, parts.value(1), parts.value(2)};
    const auto out = corvane::rtc::detail::toGstIceServers({server});
    if (!out.stunServer.isEmpty() && !out.stunServer.startsWith(QLatin1String("stun://"))) {
        std::abort();
    }
    for (const QString& uri : out.turnServers) {
        // One '@' separates the encoded credentials from the host.
        if (!uri.startsWith(QLatin1String("turn")) || uri.count(u'@') != 1) {
            std::abort();
        }
    }
    return 0;
}
