// The plug-in's capture, encoder and decoder figures for the own video path's
// statistics; empty when it cannot give them (a missing plug-in included):
// the figures only fill in a line, they never end a session.
#pragma once

#include "app/corvane_video/corvane_video.h"
#include "app/corvane_video/video_plugin_error.h"

#include <QVariantMap>
#include <QCoroTask>

namespace corvane {

inline QCoro::Task<QVariantMap> pluginFigures() {
    QVariantMap figures;
    try {
        auto asking = CorvaneVideo::stats();
        figures = co_await asking;
    } catch (const VideoPluginError&) {
    }
    co_return figures;
}

}  // namespace corvane
