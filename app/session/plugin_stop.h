// Ends a part of the own video path in the plug-in (the capture or the
// decoder). A failure is only logged: the session closes either way.
#pragma once

#include "app/corvane_video/video_plugin_error.h"
#include "app/session/session_log.h"

#include <QCoroTask>

namespace corvane {

// `stopping` is the plug-in call, already under way.
inline QCoro::Task<void> stopInPlugin(QCoro::Task<void> stopping, SessionLog log) {
    try {
        co_await stopping;
    } catch (const VideoPluginError& error) {
        log(QStringLiteral("Видеотракт: ошибка остановки: ") + error.message());
    }
}

}  // namespace corvane
