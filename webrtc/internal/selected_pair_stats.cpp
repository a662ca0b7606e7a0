// GIO's headers (pulled in by libnice) name a field "signals", which Qt
// defines as a keyword macro, so they come before any Qt header.
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/nice/nice.h>
#include <gst/webrtc/webrtc.h>

#include "webrtc/internal/gst_ptr.h"
#include "webrtc/internal/selected_pair_stats.h"

namespace corvane::rtc::detail {

namespace {

using CandidateStatsPtr = UniquePtr<GstWebRTCICECandidateStats, gst_webrtc_ice_candidate_stats_free>;

// Returns an empty pointer when object is null or its class has no property of that name. This
// lets the transport chain below go through missing links without a check at each step.
GObjectPtr<GObject> objectProperty(gpointer object, const char* name) {
    GObjectPtr<GObject> value;
    if (object != nullptr && g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr) {
        g_object_get(object, name, value.out(), nullptr);
    }
    return value;
}

StatsEntry candidateEntry(const char* type, const GstWebRTCICECandidateStats* c, double timestamp) {
    StatsEntry e;
    e.type = QString::fromLatin1(type);
    e.id = QStringLiteral("%1-%2:%3").arg(e.type, QString::fromUtf8(c->ipaddr)).arg(c->port);
    e.timestamp = timestamp;
    e.values.insert(QStringLiteral("address"), QString::fromUtf8(c->ipaddr));
    e.values.insert(QStringLiteral("port"), int(c->port));
    e.values.insert(QStringLiteral("candidateType"), QString::fromUtf8(c->type));
    e.values.insert(QStringLiteral("protocol"), QString::fromUtf8(c->proto));
    e.values.insert(QStringLiteral("priority"), qlonglong(c->prio));
    // The relay protocol and the URL are optional in the stats and are added only when they are
    // set.
    if (c->relay_proto != nullptr) {
        e.values.insert(QStringLiteral("relayProtocol"), QString::fromUtf8(c->relay_proto));
    }
    if (c->url != nullptr) {
        e.values.insert(QStringLiteral("url"), QString::fromUtf8(c->url));
    }
    return e;
}

}  // namespace

void appendSelectedPair(GstElement* webrtc, StatsReport& report) {
    // If a succeeded candidate pair, taken from a media transport, is already in the report,
    // nothing is added, so the report never holds two selected pairs.
    for (const StatsEntry& e : report) {
        if (e.type == QLatin1String("candidate-pair") && e.values.value(QStringLiteral("state")).toString() == QLatin1String("succeeded")) {
            return;
        }
    }
    // Walks from webrtcbin to its SCTP transport, from there to the underlying transport, and from
    // that to its ICE transport. Any missing link leaves the later pointers empty, and the
    // function returns at the check below.
    const GObjectPtr<GObject> sctp = objectProperty(webrtc, "sctp-transport");
    const GObjectPtr<GObject> dtls = objectProperty(sctp.get(), "transport");
    const GObjectPtr<GObject> iceTransport = objectProperty(dtls.get(), "transport");
    const GObjectPtr<GObject> ice = objectProperty(webrtc, "ice-agent");
    // The stream field is read from the libnice transport structure, so a transport of any other
    // type is skipped.
    if (!iceTransport || !ice || !GST_IS_WEBRTC_NICE_TRANSPORT(iceTransport.get())) {
        return;
    }
    auto* stream = GST_WEBRTC_ICE_STREAM(GST_WEBRTC_NICE_TRANSPORT(iceTransport.get())->stream);
    CandidateStatsPtr local;
    CandidateStatsPtr remote;
    if (stream == nullptr ||
        !gst_webrtc_ice_get_selected_pair(GST_WEBRTC_ICE(ice.get()), stream, local.out(), remote.out()) || !local ||
        !remote) {
        return;
    }
    // g_get_real_time gives microseconds since the epoch; dividing by 1000 gives milliseconds, and
    // all three entries share this timestamp.
    const double now = double(g_get_real_time()) / 1000.0;
    StatsEntry localEntry = candidateEntry("local-candidate", local.get(), now);
    StatsEntry remoteEntry = candidateEntry("remote-candidate", remote.get(), now);
    StatsEntry pair;
    pair.type = QStringLiteral("candidate-pair");
    pair.id = QStringLiteral("candidate-pair-%1-%2").arg(localEntry.id, remoteEntry.id);
    pair.timestamp = now;
    // These ids match the ids of the two candidate entries appended with the pair, which is how a
    // reader links the pair to its candidates.
    pair.values.insert(QStringLiteral("localCandidateId"), localEntry.id);
    pair.values.insert(QStringLiteral("remoteCandidateId"), remoteEntry.id);
    pair.values.insert(QStringLiteral("state"), QStringLiteral("succeeded"));
    pair.values.insert(QStringLiteral("nominated"), true);
    report << localEntry << remoteEntry << pair;
}

}  // namespace corvane::rtc::detail
