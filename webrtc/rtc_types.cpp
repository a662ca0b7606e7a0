/*
 * Turns each state enum of the layer into its lowercase, hyphenated W3C name. Each enum has its
 * own fixed table, and one shared, bounds-checked helper looks the name up using the enum's
 * underlying value as the index.
 */
#include "webrtc/rtc_types.h"

#include <array>

namespace corvane::rtc {

namespace {
template <std::size_t N, typename E>
QString nameOf(const std::array<const char*, N>& names, E state) {
    // The table order must match the enumerator order in the header, because the enum value is the
    // index. An out-of-range value, such as a cast 9 for a six-name table, gives an empty string
    // instead of reading past the array.
    const auto index = static_cast<std::size_t>(state);
    return index < N ? QString::fromLatin1(names[index]) : QString();
}
}  // namespace

QString toString(SignalingState state) {
    static constexpr std::array<const char*, 6> names{"stable", "have-local-offer", "have-remote-offer",
                                                      "have-local-pranswer", "have-remote-pranswer", "closed"};
    return nameOf(names, state);
}

QString toString(IceConnectionState state) {
    static constexpr std::array<const char*, 7> names{"new", "checking", "connected", "completed",
                                                      "failed", "disconnected", "closed"};
    return nameOf(names, state);
}

QString toString(IceGatheringState state) {
    static constexpr std::array<const char*, 3> names{"new", "gathering", "complete"};
    return nameOf(names, state);
}

QString toString(PeerConnectionState state) {
    static constexpr std::array<const char*, 6> names{"new", "connecting", "connected",
                                                      "disconnected", "failed", "closed"};
    return nameOf(names, state);
}

QString toString(DataChannelState state) {
    static constexpr std::array<const char*, 4> names{"connecting", "open", "closing", "closed"};
    return nameOf(names, state);
}

}  // namespace corvane::rtc
