// Internal side of MediaStreamTrack.
#pragma once

#include "webrtc/internal/video_source.h"
#include "webrtc/media_stream.h"

namespace corvane::rtc {

class MediaStreamTrack::Private {
public:
    QString id;
    QString label;
    bool remote = false;
    TrackState state = TrackState::Live;
    QSize frameSize;
    // Local tracks: the capture they send from.
    std::shared_ptr<detail::VideoSource> source;
};

}  // namespace corvane::rtc
