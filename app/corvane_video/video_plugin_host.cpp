/*
 * Loads the plug-in, logs a load failure and attaches CorvaneVideo either way; the destructor
 * detaches it so that no call reaches a destroyed host.
 */
#include "app/corvane_video/video_plugin_host.h"

#include "app/core/app_log.h"
#include "app/corvane_video/corvane_video.h"

namespace corvane {

VideoPluginHost::VideoPluginHost(const QStringList& folders) {
    const QString error = host_.loadPlugin(QLatin1String(kLibraryName), kEntryPoint, folders);
    loaded_ = error.isEmpty();
    if (!loaded_) {
        AppLog::instance().write(QStringLiteral("Видеоплагин не загружен: ") + error);
    }
    CorvaneVideo::attach(&host_.messenger(), &host_.textures());
}

VideoPluginHost::~VideoPluginHost() { CorvaneVideo::attach(nullptr); }

}  // namespace corvane
