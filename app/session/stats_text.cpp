/*
 * Builds the statistics texts from one WebRTC statistics report, which is a list of entries, each
 * with an id, a type and a map of values. ReportView indexes the entries by id. It finds the first
 * entry of a type and kind, the selected candidate pair, and the codec or candidate that an entry
 * refers to by id. The line builders combine these lookups with small formatters that show a
 * missing or non-numeric value as "?" or "—". RateMeter carries a stream's previous byte count
 * between reports, so each rate compares with the previous call on the same meter.
 */
#include "app/session/stats_text.h"

#include <QHash>

namespace corvane {
namespace {

const QString kUnknown = QStringLiteral("?");

// Absent, null or non-numeric values give none, so a text field cannot pass for 0.
std::optional<double> number(const QVariantMap& values, const QString& key) {
    const QVariant value = values.value(key);
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const double n = value.toDouble(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

// factor is applied before rounding: 0.025 with factor 1000 and 0 decimals gives "25".
QString fixed(std::optional<double> value, int decimals, double factor = 1.0) {
    return value ? QString::number(*value * factor, 'f', decimals) : kUnknown;
}

QString text(const QVariantMap& values, const QString& key) {
    const QVariant value = values.value(key);
    return value.isValid() && !value.isNull() ? value.toString() : kUnknown;
}

// Lookups over one report.
class ReportView {
public:
    explicit ReportView(const rtc::StatsReport& report) : report_(report) {
        for (const rtc::StatsEntry& e : report) {
            // With duplicate ids the later entry replaces the earlier one in the index.
            byId_.insert(e.id, &e);
        }
    }

    const rtc::StatsEntry* first(const QString& type, const QString& kind) const {
        for (const rtc::StatsEntry& e : report_) {
            if (e.type == type && e.values.value(QStringLiteral("kind")).toString() == kind) {
                return &e;
            }
        }
        return nullptr;
    }

    const rtc::StatsEntry* selectedPair() const {
        const rtc::StatsEntry* selected = nullptr;
        // The last pair that either succeeded or is nominated wins, so with several such pairs the
        // one latest in report order is used.
        for (const rtc::StatsEntry& e : report_) {
            if (e.type == QLatin1String("candidate-pair") &&
                (e.values.value(QStringLiteral("state")).toString() == QLatin1String("succeeded") ||
                 e.values.value(QStringLiteral("nominated")).toBool())) {
                selected = &e;
            }
        }
        return selected;
    }

    const rtc::StatsEntry* byId(const QString& id, const QString& type) const {
        const rtc::StatsEntry* e = byId_.value(id, nullptr);
        // The type check keeps an id that points to a different kind of entry from being read as
        // this one.
        return e != nullptr && e->type == type ? e : nullptr;
    }

    // The part of the codec's MIME type after the last "/", or "?".
    QString codecName(const rtc::StatsEntry& stream) const {
        const rtc::StatsEntry* codec = byId(stream.values.value(QStringLiteral("codecId")).toString(),
                                            QStringLiteral("codec"));
        if (codec == nullptr || !codec->values.contains(QStringLiteral("mimeType"))) {
            return kUnknown;
        }
        const QString mime = codec->values.value(QStringLiteral("mimeType")).toString();
        // Without a slash, lastIndexOf gives -1 and mid(0) returns the whole type; "video/VP8"
        // gives "VP8".
        return mime.mid(mime.lastIndexOf(QLatin1Char('/')) + 1);
    }

    const rtc::StatsEntry* candidate(const rtc::StatsEntry& pair, const QString& idKey, const QString& type) const {
        return byId(pair.values.value(idKey).toString(), type);
    }

private:
    const rtc::StatsReport& report_;
    QHash<QString, const rtc::StatsEntry*> byId_;
};

QString candidateAddress(const rtc::StatsEntry* candidate) {
    if (candidate == nullptr) {
        return kUnknown;
    }
    const QVariantMap& v = candidate->values;
    // address is preferred over ip. The port is added only when it is numeric, so port 5000
    // appends ":5000".
    QString address = v.contains(QStringLiteral("address")) ? v.value(QStringLiteral("address")).toString()
                      : v.contains(QStringLiteral("ip"))    ? v.value(QStringLiteral("ip")).toString()
                                                            : kUnknown;
    if (const auto port = number(v, QStringLiteral("port"))) {
        address += QLatin1Char(':') + QString::number(static_cast<qint64>(*port));
    }
    return address;
}

QString candidateKind(const rtc::StatsEntry* candidate) {
    const QString type = candidate ? candidate->values.value(QStringLiteral("candidateType")).toString() : QString();
    // srflx and prflx both show as STUN; an unknown or missing type gives "?".
    if (type == QLatin1String("host")) {
        return QStringLiteral("локальный");
    }
    if (type == QLatin1String("srflx") || type == QLatin1String("prflx")) {
        return QStringLiteral("STUN");
    }
    if (type == QLatin1String("relay")) {
        return QStringLiteral("TURN-релей");
    }
    return kUnknown;
}

QString megabits(std::optional<double> bitsPerSecond) { return fixed(bitsPerSecond, 1, 1e-6); }

// Works like fixed but shows "—" for a missing value.
QString orDash(std::optional<double> value, int decimals, double factor) {
    return value ? QString::number(*value * factor, 'f', decimals) : QStringLiteral("—");
}

}  // namespace

std::optional<double> RateMeter::update(double bytes, double nowSeconds) {
    std::optional<double> rate;
    // Example: 1,000,000 bytes and then 1,250,000 bytes one second later give 250,000 * 8 / 1 /
    // 1e6 = 2.0 Mbit/s. The first reading, a smaller count, or readings 0.2 s or less apart give
    // none.
    if (lastBytes_ && bytes >= *lastBytes_ && nowSeconds - lastSeconds_ > 0.2) {
        rate = (bytes - *lastBytes_) * 8 / (nowSeconds - lastSeconds_) / 1'000'000;
    }
    // The reading is stored even when no rate came out, so a counter that went down becomes the
    // new baseline.
    lastBytes_ = bytes;
    lastSeconds_ = nowSeconds;
    return rate;
}

QString connectionPathText(const rtc::StatsReport& report) {
    const ReportView view(report);
    const rtc::StatsEntry* pair = view.selectedPair();
    if (pair == nullptr) {
        return {};
    }
    const rtc::StatsEntry* local = view.candidate(*pair, QStringLiteral("localCandidateId"),
                                                  QStringLiteral("local-candidate"));
    const rtc::StatsEntry* remote = view.candidate(*pair, QStringLiteral("remoteCandidateId"),
                                                   QStringLiteral("remote-candidate"));
    QString line = QStringLiteral("\nсвязь: ") + candidateAddress(local) + QStringLiteral(" (") +
                   candidateKind(local) + QStringLiteral(") → ") + candidateAddress(remote) + QStringLiteral(" (") +
                   candidateKind(remote) + QLatin1Char(')');
    // currentRoundTripTime is in seconds: 0.0374 becomes "37 мс".
    if (const auto rtt = number(pair->values, QStringLiteral("currentRoundTripTime"))) {
        line += QStringLiteral(", rtt ") + QString::number(*rtt * 1000, 'f', 0) + QStringLiteral(" мс");
    }
    return line;
}

std::optional<QString> inboundVideoLine(const rtc::StatsReport& report, RateMeter& rate, double nowSeconds) {
    const ReportView view(report);
    const rtc::StatsEntry* inbound = view.first(QStringLiteral("inbound-rtp"), QStringLiteral("video"));
    if (inbound == nullptr) {
        return std::nullopt;
    }
    const QVariantMap& v = inbound->values;
    QString rateText;
    if (const auto bytes = number(v, QStringLiteral("bytesReceived"))) {
        // The meter is updated only when bytesReceived is present, so a report without it keeps
        // the previous baseline.
        if (const auto mbit = rate.update(*bytes, nowSeconds)) {
            rateText = QLatin1Char(' ') + QString::number(*mbit, 'f', 1) + QStringLiteral(" Мбит/с");
        }
    }
    QString size;
    // The size appears only for a width of at least 1; the height may still show "?".
    if (const auto width = number(v, QStringLiteral("frameWidth")); width && *width >= 1) {
        size = QLatin1Char(' ') + QString::number(static_cast<qint64>(*width)) + QStringLiteral("×") +
               fixed(number(v, QStringLiteral("frameHeight")), 0);
    }
    // The line ends with the path text, which adds a second line when a pair is selected.
    return view.codecName(*inbound) + size + QLatin1Char(' ') + fixed(number(v, QStringLiteral("framesPerSecond")), 0) +
           QStringLiteral(" fps") + rateText + connectionPathText(report);
}

std::optional<QString> outboundVideoLine(const rtc::StatsReport& report, RateMeter& rate, double nowSeconds,
                                         const QString& encodingLine) {
    const ReportView view(report);
    const rtc::StatsEntry* outbound = view.first(QStringLiteral("outbound-rtp"), QStringLiteral("video"));
    if (outbound == nullptr) {
        return std::nullopt;
    }
    const QVariantMap& out = outbound->values;
    const rtc::StatsEntry* source = view.first(QStringLiteral("media-source"), QStringLiteral("video"));
    // A missing media source gives an empty map, so the capture rate shows "?".
    const QVariantMap sourceValues = source ? source->values : QVariantMap();

    std::optional<double> sendRate;
    if (const auto bytes = number(out, QStringLiteral("bytesSent"))) {
        // Unlike the receive line, a missing send rate prints "?" instead of being left out.
        sendRate = rate.update(*bytes, nowSeconds);
    }

    QString pathPart;
    if (const rtc::StatsEntry* pair = view.selectedPair()) {
        const auto typeOf = [&](const QString& idKey, const QString& type) {
            const rtc::StatsEntry* c = view.candidate(*pair, idKey, type);
            return c ? text(c->values, QStringLiteral("candidateType")) : kUnknown;
        };
        // This part shows the raw candidate types, not the translated kinds used in the path text.
        pathPart = QStringLiteral(", путь: ") +
                   typeOf(QStringLiteral("localCandidateId"), QStringLiteral("local-candidate")) + QStringLiteral("→") +
                   typeOf(QStringLiteral("remoteCandidateId"), QStringLiteral("remote-candidate")) +
                   QStringLiteral(", канал: ") + megabits(number(pair->values, QStringLiteral("availableOutgoingBitrate"))) +
                   QStringLiteral(" Мбит/с, rtt: ") +
                   fixed(number(pair->values, QStringLiteral("currentRoundTripTime")), 0, 1000) + QStringLiteral(" мс");
    }

    // The rate reads measured/target; for example, 2.0/2.5 Мбит/с with targetBitrate 2500000.
    return QStringLiteral("хост: ") + view.codecName(*outbound) + QLatin1Char(' ') + fixed(sendRate, 1) +
           QLatin1Char('/') + megabits(number(out, QStringLiteral("targetBitrate"))) + QStringLiteral(" Мбит/с, захват: ") +
           fixed(number(sourceValues, QStringLiteral("framesPerSecond")), 0) + QStringLiteral(" fps, кодирование: ") +
           fixed(number(out, QStringLiteral("framesPerSecond")), 0) + QStringLiteral(" fps, лимит: ") +
           text(out, QStringLiteral("qualityLimitationReason")) + QStringLiteral(", кодер: ") +
           text(out, QStringLiteral("encoderImplementation")) + pathPart + encodingLine;
}

QString encodingLineText(const std::optional<EncodingLimits>& firstEncoding, const QString& level) {
    if (!firstEncoding) {
        return QStringLiteral(", enc: НЕТ");
    }
    // maxFramerate uses QString::number's default format, not a fixed number of decimals.
    const QString framerate = firstEncoding->maxFramerate ? QString::number(*firstEncoding->maxFramerate)
                                                          : QStringLiteral("—");
    return QStringLiteral(", профиль: ") + level + QStringLiteral(", enc: ") +
           orDash(firstEncoding->minBitrate, 1, 1e-6) + QStringLiteral("..") +
           orDash(firstEncoding->maxBitrate, 1, 1e-6) + QStringLiteral(" Мбит, fps ") + framerate;
}

QString encodingLineError() { return QStringLiteral(", enc: ошибка"); }

}  // namespace corvane
