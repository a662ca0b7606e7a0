// GIO's headers (pulled in by libnice) name a field "signals", which Qt
// defines as a keyword macro, so they come before any Qt header.
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/nice/nice.h>
#include <gst/webrtc/webrtc.h>

#include "webrtc/internal/selected_pair_stats.h"

namespace corvane::rtc::detail {

namespace {

GObject* objectProperty(gpointer object, const char* name) {
    GObject* value = nullptr;
    if (object != nullptr && g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr) {
        g_object_get(object, name, &value, nullptr);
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
    for (const StatsEntry& e : report) {
        if (e.type == QLatin1String("candidate-pair")) {
            return;
        }
    }
    GObject* sctp = objectProperty(webrtc, "sctp-transport");
    GObject* dtls = objectProperty(sctp, "transport");
    GObject* iceTransport = objectProperty(dtls, "transport");
    GObject* ice = objectProperty(webrtc, "ice-agent");
    if (iceTransport != nullptr && ice != nullptr && GST_IS_WEBRTC_NICE_TRANSPORT(iceTransport)) {
        GstWebRTCICECandidateStats* local = nullptr;
        GstWebRTCICECandidateStats* remote = nullptr;
        auto* stream = GST_WEBRTC_ICE_STREAM(GST_WEBRTC_NICE_TRANSPORT(iceTransport)->stream);
        if (stream != nullptr && gst_webrtc_ice_get_selected_pair(GST_WEBRTC_ICE(ice), stream, &local, &remote) &&
            local != nullptr && remote != nullptr) {
            const double now = double(g_get_real_time()) / 1000.0;
            StatsEntry localEntry = candidateEntry("local-candidate", local, now);
            StatsEntry remoteEntry = candidateEntry("remote-candidate", remote, now);
            StatsEntry pair;
            pair.type = QStringLiteral("candidate-pair");
            pair.id = QStringLiteral("candidate-pair-%1-%2").arg(localEntry.id, remoteEntry.id);
            pair.timestamp = now;
            pair.values.insert(QStringLiteral("localCandidateId"), localEntry.id);
            pair.values.insert(QStringLiteral("remoteCandidateId"), remoteEntry.id);
            pair.values.insert(QStringLiteral("state"), QStringLiteral("succeeded"));
            pair.values.insert(QStringLiteral("nominated"), true);
            report << localEntry << remoteEntry << pair;
        }
        if (local != nullptr) {
            gst_webrtc_ice_candidate_stats_free(local);
        }
        if (remote != nullptr) {
            gst_webrtc_ice_candidate_stats_free(remote);
        }
    }
    for (GObject* o : {ice, iceTransport, dtls, sctp}) {
        if (o != nullptr) {
            g_object_unref(o);
        }
    }
}

}  // namespace corvane::rtc::detail
