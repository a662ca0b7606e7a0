/*
 * Turns webrtcbin's statistics structure into a list of StatsEntry. convertStats walks the
 * top-level fields and hands each nested structure to convertEntry, which renames its fields
 * through w3cFieldName and converts each value through toVariant. The candidates' types can only
 * be set once every pair has been read, so typeCandidatesByTheirPair runs last, over the finished
 * report. decorateStats is a separate step on a converted report: it adds the values the layer
 * measured itself and appends a "media-source" entry.
 */
#include "webrtc/internal/stats_convert.h"

#include "webrtc/internal/gst_ptr.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <QHash>

#include <array>

namespace corvane::rtc::detail {

namespace {

using EnumClassPtr = UniquePtr<GEnumClass, g_type_class_unref>;

QString typeName(GstWebRTCStatsType type) {
    // Indexed by the enum's numeric value, so the order must follow GstWebRTCStatsType. Slot 0 is
    // empty, so an unset type gives an empty name and convertStats drops the entry; a value of 11,
    // for example, gives "candidate-pair".
    static constexpr std::array<const char*, 15> names{
        "",          "codec",          "inbound-rtp",      "outbound-rtp",     "remote-inbound-rtp",
        "remote-outbound-rtp", "csrc", "peer-connection", "data-channel",     "stream",
        "transport", "candidate-pair", "local-candidate",  "remote-candidate", "certificate"};
    const auto index = static_cast<std::size_t>(type);
    // A value past the table gives a null string, which is dropped the same way.
    return index < names.size() ? QString::fromLatin1(names[index]) : QString();
}

QVariant toVariant(const GValue* value) {
    const GType type = G_VALUE_TYPE(value);
    // Switching on the fundamental type lets every registered enum type reach the G_TYPE_ENUM
    // case. Signed and 32-bit integers become qlonglong, while 64-bit and long unsigned values
    // stay unsigned so large counters do not turn negative.
    switch (G_TYPE_FUNDAMENTAL(type)) {
    case G_TYPE_BOOLEAN:
        return bool(g_value_get_boolean(value));
    case G_TYPE_INT:
        return qlonglong(g_value_get_int(value));
    case G_TYPE_UINT:
        return qlonglong(g_value_get_uint(value));
    case G_TYPE_INT64:
        return qlonglong(g_value_get_int64(value));
    case G_TYPE_UINT64:
        return qulonglong(g_value_get_uint64(value));
    case G_TYPE_LONG:
        return qlonglong(g_value_get_long(value));
    case G_TYPE_ULONG:
        return qulonglong(g_value_get_ulong(value));
    case G_TYPE_DOUBLE:
        return g_value_get_double(value);
    case G_TYPE_FLOAT:
        return double(g_value_get_float(value));
    case G_TYPE_STRING:
        return QString::fromUtf8(g_value_get_string(value));
    case G_TYPE_ENUM: {
        // EnumClassPtr releases the class reference once the nick has been looked up. A number
        // with no matching enum value gives an invalid QVariant, and convertEntry skips it.
        const EnumClassPtr klass(G_ENUM_CLASS(g_type_class_ref(type)));
        const GEnumValue* v = g_enum_get_value(klass.get(), g_value_get_enum(value));
        return v != nullptr ? QVariant(QString::fromUtf8(v->value_nick)) : QVariant();
    }
    default:
        break;
    }
    if (type == GST_TYPE_STRUCTURE) {
        return {};  // nested per-source structures are not part of the W3C shape
    }
    // Any other type falls back to GStreamer's text serialization; a value that cannot be
    // serialized gives an invalid QVariant and is skipped.
    const StringPtr text(gst_value_serialize(value));
    return text ? QVariant(QString::fromUtf8(text.get())) : QVariant();
}

StatsEntry convertEntry(const GstStructure* entry) {
    StatsEntry out;
    // Starts at 0 so that a missing or differently typed "type" field leaves the empty name, and
    // the entry is dropped.
    GstWebRTCStatsType type = GstWebRTCStatsType(0);
    gst_structure_get(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr);
    out.type = typeName(type);
    const gchar* id = gst_structure_get_string(entry, "id");
    // An entry without an "id" field uses its structure name instead.
    out.id = QString::fromUtf8(id != nullptr ? id : gst_structure_get_name(entry));
    // An absent timestamp leaves out.timestamp unchanged.
    gst_structure_get_double(entry, "timestamp", &out.timestamp);
    const gint fields = gst_structure_n_fields(entry);
    for (gint i = 0; i < fields; ++i) {
        const gchar* name = gst_structure_nth_field_name(entry, i);
        const QString key = w3cFieldName(name);
        // The check uses the renamed key, because these three already live in their own members of
        // StatsEntry and would otherwise be duplicated in values.
        if (key == QLatin1String("type") || key == QLatin1String("id") || key == QLatin1String("timestamp")) {
            continue;
        }
        QVariant value = toVariant(gst_structure_get_value(entry, name));
        if (value.isValid()) {
            out.values.insert(key, value);
        }
    }
    // webrtcbin reports a pair per transport, with its candidates only where
    // ICE selected one; a pair without them (a bundled transport) is no path.
    if (out.type == QLatin1String("candidate-pair") && out.values.contains(QStringLiteral("localCandidateId")) &&
        out.values.contains(QStringLiteral("remoteCandidateId"))) {
        out.values.insert(QStringLiteral("state"), QStringLiteral("succeeded"));
        out.values.insert(QStringLiteral("nominated"), true);
    }
    return out;
}

// webrtcbin 1.22 gives the candidates of a pair each other's type (its
// local candidate is reported as "remote-candidate" and the other way
// round); what a pair names as its local candidate is the local one.
void typeCandidatesByTheirPair(StatsReport& report) {
    // The first pass collects the id of each candidate that a pair names. If one id is local in
    // one pair and remote in another, the later pair's entry wins, because insert replaces.
    QHash<QString, QString> types;
    for (const StatsEntry& e : report) {
        if (e.type == QLatin1String("candidate-pair")) {
            types.insert(e.values.value(QStringLiteral("localCandidateId")).toString(), QStringLiteral("local-candidate"));
            types.insert(e.values.value(QStringLiteral("remoteCandidateId")).toString(),
                         QStringLiteral("remote-candidate"));
        }
    }
    for (StatsEntry& e : report) {
        // Only entries already typed as a candidate are retyped, and a candidate that no pair
        // names keeps the type webrtcbin gave it.
        if (e.type.endsWith(QLatin1String("-candidate")) && types.contains(e.id)) {
            e.type = types.value(e.id);
        }
    }
}

}  // namespace

// Each '-' or '_' is dropped and the next character is uppercased, so "round-trip-time" becomes
// "roundTripTime". A run of separators acts like one, and a trailing separator just disappears.
QString w3cFieldName(const char* gstName) {
    QString out;
    bool upper = false;
    for (const char* p = gstName; *p != '\0'; ++p) {
        if (*p == '-' || *p == '_') {
            upper = true;
            continue;
        }
        out += upper ? QChar::fromLatin1(*p).toUpper() : QChar::fromLatin1(*p);
        upper = false;
    }
    return out;
}

StatsReport convertStats(const GstStructure* stats) {
    StatsReport report;
    // A null structure gives an empty report.
    if (stats == nullptr) {
        return report;
    }
    const gint fields = gst_structure_n_fields(stats);
    for (gint i = 0; i < fields; ++i) {
        const GValue* value = gst_structure_get_value(stats, gst_structure_nth_field_name(stats, i));
        // Top-level fields that are not structures carry no entry and are skipped.
        if (G_VALUE_TYPE(value) != GST_TYPE_STRUCTURE) {
            continue;
        }
        StatsEntry entry = convertEntry(gst_value_get_structure(value));
        if (!entry.type.isEmpty()) {
            report.append(std::move(entry));
        }
    }
    // Runs after every entry is converted, since a pair can come after the candidates it names.
    typeCandidatesByTheirPair(report);
    return report;
}

void decorateStats(StatsReport& report, const std::optional<SentVideoStats>& sent,
                   const std::optional<ReceivedVideoStats>& received, qint64 nowMs) {
    for (StatsEntry& e : report) {
        // Every "outbound-rtp" entry gets the same sent values, and this happens only when sent
        // video exists.
        if (e.type == QLatin1String("outbound-rtp") && sent) {
            e.values.insert(QStringLiteral("kind"), QStringLiteral("video"));
            e.values.insert(QStringLiteral("mediaSourceId"), sent->mediaSourceId);
            e.values.insert(QStringLiteral("framesPerSecond"), sent->framesPerSecond);
            e.values.insert(QStringLiteral("targetBitrate"), double(sent->targetBitrate));
            e.values.insert(QStringLiteral("frameWidth"), sent->frameSize.width());
            e.values.insert(QStringLiteral("frameHeight"), sent->frameSize.height());
            e.values.insert(QStringLiteral("encoderImplementation"), sent->encoder);
        } else if (e.type == QLatin1String("inbound-rtp") && received) {
            e.values.insert(QStringLiteral("kind"), QStringLiteral("video"));
            e.values.insert(QStringLiteral("framesPerSecond"), received->framesPerSecond);
            // Before the first decoded frame the size is empty, so no width or height is added.
            if (!received->frameSize.isEmpty()) {
                e.values.insert(QStringLiteral("frameWidth"), received->frameSize.width());
                e.values.insert(QStringLiteral("frameHeight"), received->frameSize.height());
            }
        }
    }
    // Without sent video there is no capture to describe, so no "media-source" entry is added.
    if (!sent) {
        return;
    }
    StatsEntry source;
    source.id = sent->mediaSourceId;
    source.type = QStringLiteral("media-source");
    source.timestamp = double(nowMs);
    source.values.insert(QStringLiteral("kind"), QStringLiteral("video"));
    // trackIdentifier and the capture's size and rate are added only while the track and the
    // capture still exist.
    if (!sent->trackId.isEmpty()) {
        source.values.insert(QStringLiteral("trackIdentifier"), sent->trackId);
    }
    if (sent->source) {
        source.values.insert(QStringLiteral("width"), sent->source->size.width());
        source.values.insert(QStringLiteral("height"), sent->source->size.height());
        source.values.insert(QStringLiteral("framesPerSecond"), sent->source->framesPerSecond);
    }
    report << source;
}

}  // namespace corvane::rtc::detail
