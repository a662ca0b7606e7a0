// Plain value types of the WebRTC layer, named after their W3C counterparts.
// Nothing here depends on GStreamer.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <utility>

namespace corvane::rtc {

// Outcome of an operation that produces no value: empty error means success.
struct Status {
    QString error;
    bool ok() const { return error.isEmpty(); }
    static Status failure(QString message) { return Status{std::move(message)}; }
};

template <typename T>
struct Result {
    T value{};
    QString error;
    bool ok() const { return error.isEmpty(); }
    static Result success(T v) { return Result{std::move(v), {}}; }
    static Result failure(QString message) { return Result{{}, std::move(message)}; }
};

// One entry of "iceServers": "urls" is a string or a list in the JSON form.
struct IceServer {
    QStringList urls;
    QString username;
    QString credential;
};

enum class IceTransportPolicy { All, Relay };

struct Configuration {
    QList<IceServer> iceServers;
    IceTransportPolicy iceTransportPolicy = IceTransportPolicy::All;
    // libnice gathers no loopback candidates; tests on one machine without a
    // routable interface set this to make both ends reachable on 127.0.0.1.
    bool gatherLoopback = false;
    // Limit for every operation that waits for GStreamer (offer, answer,
    // descriptions, statistics).
    int operationTimeoutMs = 10000;
};

struct SessionDescription {
    QString type;  // "offer", "answer", "pranswer" or "rollback"
    QString sdp;
};

struct IceCandidate {
    QString candidate;  // the "candidate:..." attribute text
    QString sdpMid;     // empty when unknown
    std::optional<int> sdpMLineIndex;
};

enum class SignalingState { Stable, HaveLocalOffer, HaveRemoteOffer, HaveLocalPranswer, HaveRemotePranswer, Closed };
enum class IceConnectionState { New, Checking, Connected, Completed, Failed, Disconnected, Closed };
enum class IceGatheringState { New, Gathering, Complete };
enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };
enum class DataChannelState { Connecting, Open, Closing, Closed };

// W3C names of the states ("connected", "have-local-offer", ...).
QString toString(SignalingState state);
QString toString(IceConnectionState state);
QString toString(IceGatheringState state);
QString toString(PeerConnectionState state);
QString toString(DataChannelState state);

struct DataChannelInit {
    bool ordered = true;
    std::optional<int> maxRetransmits;     // unset: reliable
    std::optional<int> maxPacketLifeTime;  // milliseconds; unset: no limit
    QString protocol;
    // Pre-negotiated channel with a fixed stream id (no in-band announcement).
    std::optional<int> negotiatedId;
};

// One statistics entry: "id", "type" (W3C type name) and the other values
// under their W3C field names ("bytesSent", "candidateType", ...).
struct StatsEntry {
    QString id;
    QString type;
    double timestamp = 0;  // milliseconds
    QVariantMap values;
};
using StatsReport = QList<StatsEntry>;

}  // namespace corvane::rtc
