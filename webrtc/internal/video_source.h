// A running screen capture whose frames fan out to the senders of any number
// of peer connections (one capture, shared by every session).
#pragma once

#include "webrtc/internal/gst_ptr.h"

#include <QRect>
#include <QString>
#include <gst/gst.h>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane::rtc::detail {

class VideoSource {
public:
    // Starts "ximagesrc" on the X display for the area at the frame rate.
    static std::shared_ptr<VideoSource> startX11(const QString& display, const QRect& area, double frameRate,
                                                 QString* error);
    ~VideoSource();
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // Any thread. The appsrc receives every frame until removed.
    void addConsumer(GstElement* appsrc);
    void removeConsumer(GstElement* appsrc);
    // Stops capturing; consumers get end-of-stream. Idempotent.
    void stop();

    QSize size() const { return area_.size(); }
    double frameRate() const { return frameRate_; }

private:
    VideoSource() = default;
    static GstFlowReturn onSample(GstElement* sink, gpointer self);

    ElementPtr pipeline_;
    QRect area_;
    double frameRate_ = 30;
    std::mutex mutex_;  // guards consumers_
    std::vector<ElementPtr> consumers_;
};

}  // namespace corvane::rtc::detail
