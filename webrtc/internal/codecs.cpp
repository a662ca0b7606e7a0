/*
 * Keeps a fixed, preference-ordered table of video encoders and RTP payloaders and filters it down
 * to the entries whose GStreamer elements are installed. Only the first installed entry is kept
 * for each codec name. findVideoCodec looks up a mime type in that filtered list, which is built
 * once on first use. capabilityOf and rtpCapsOf turn entries into the capability description and
 * the RTP caps used as codec preferences.
 */
#include "webrtc/internal/codecs.h"

#include "webrtc/internal/gst_runtime.h"

namespace corvane::rtc::detail {

const QList<VideoCodec>& knownVideoCodecs() {
    // Both H264 rows share a name and a payload type, so openh264enc is used only when x264enc is
    // missing.
    static const QList<VideoCodec> codecs{
        {"VP8", "vp8enc", "rtpvp8pay", 96, "deadline=1 cpu-used=8 end-usage=cbr lag-in-frames=0 keyframe-max-dist=300",
         "target-bitrate", 1},
        {"VP9", "vp9enc", "rtpvp9pay", 98,
         "deadline=1 cpu-used=8 end-usage=cbr lag-in-frames=0 keyframe-max-dist=300 row-mt=true", "target-bitrate", 1},
        {"H264", "x264enc", "rtph264pay", 102, "tune=zerolatency speed-preset=ultrafast key-int-max=300", "bitrate",
         1000},
        {"H264", "openh264enc", "rtph264pay", 102, "", "bitrate", 1},
        {"AV1", "av1enc", "rtpav1pay", 45, "usage-profile=realtime cpu-used=8 end-usage=cbr lag-in-frames=0",
         "target-bitrate", 1000},
    };
    return codecs;
}

QList<VideoCodec> availableVideoCodecs() {
    QList<VideoCodec> out;
    // Any message from ensureGstreamer is treated as failure, and the result is then an empty
    // list.
    if (!ensureGstreamer().isEmpty()) {
        return out;
    }
    for (const VideoCodec& codec : knownVideoCodecs()) {
        const bool duplicate = std::any_of(out.begin(), out.end(), [&](const VideoCodec& c) {
            return qstrcmp(c.name, codec.name) == 0;
        });
        if (!duplicate && hasElement(codec.encoder) && hasElement(codec.payloader)) {
            out << codec;
        }
    }
    return out;
}

const VideoCodec* findVideoCodec(const QString& mimeType) {
    // Built once and never refreshed, so elements installed later are not seen. The returned
    // pointers stay valid for the rest of the program.
    static const QList<VideoCodec> available = availableVideoCodecs();
    for (const VideoCodec& codec : available) {
        // The match ignores case: "video/vp8" finds "VP8".
        if (mimeType.compare(QStringLiteral("video/") + QLatin1String(codec.name), Qt::CaseInsensitive) == 0) {
            return &codec;
        }
    }
    return nullptr;
}

RtpCodecCapability capabilityOf(const VideoCodec& codec) {
    RtpCodecCapability cap;
    cap.mimeType = QStringLiteral("video/") + QLatin1String(codec.name);
    // Only H264 gets an fmtp line; every other codec leaves sdpFmtpLine unset.
    if (qstrcmp(codec.name, "H264") == 0) {
        cap.sdpFmtpLine = QStringLiteral("level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f");
    }
    return cap;
}

// One structure per codec, in list order, at the video clock rate of 90000. An empty list gives
// empty caps.
CapsPtr rtpCapsOf(const QList<VideoCodec>& codecs) {
    CapsPtr caps(gst_caps_new_empty());
    for (const VideoCodec& codec : codecs) {
        // NACK and picture-loss feedback: lost packets are sent again, and a
        // picture that cannot be repaired is healed by a key frame.
        gst_caps_append_structure(caps.get(), gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, "video",
                                                                "encoding-name", G_TYPE_STRING, codec.name, "payload",
                                                                G_TYPE_INT, codec.payloadType, "clock-rate",
                                                                G_TYPE_INT, 90000, "rtcp-fb-nack", G_TYPE_BOOLEAN, TRUE,
                                                                "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, nullptr));
    }
    return caps;
}

}  // namespace corvane::rtc::detail
