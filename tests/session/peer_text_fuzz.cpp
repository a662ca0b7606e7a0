// Texts that come from the partner: SDP (rewritten by the host), candidate
// lines, and "data" channel messages with their field rules. None may crash;
// the SDP rewrite must keep every line of its input.
#include "app/session/candidate_info.h"
#include "app/session/data_protocol.h"
#include "app/session/message_fields.h"
#include "app/session/sdp_tuning.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString tuned = corvane::_tuneSdp(text);
    if (tuned.size() < text.size() - text.count(QLatin1Char('\r'))) {
        std::abort();  // the rewrite only ever adds
    }
    const corvane::CandInfo info = corvane::_candInfo(text);
    if (info.type.isEmpty() || info.protocol.isEmpty() || info.address.isEmpty()) {
        std::abort();
    }

    corvane::DataProtocol protocol([] {});
    protocol.on(QStringLiteral("q"), [](const QJsonObject& m) {
        static_cast<void>(corvane::readText(m, QStringLiteral("level")));
        static_cast<void>(corvane::readInt(m, QStringLiteral("rid")));
        static_cast<void>(corvane::readBool(m, QStringLiteral("on")));
    });
    protocol.handle(text);
    return 0;
}
