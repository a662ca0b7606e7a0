// The video plug-in loaded into the application: finds corvane_video_plugin
// beside the executable, then in the library folder, registers it and
// attaches CorvaneVideo to it for this object's life. A plug-in that is
// missing or does not load is logged once; CorvaneVideo then answers as
// without plug-in. UI thread only.
#pragma once

#include <QStringList>

#include "toolkit/host/plugin_host.h"

namespace corvane {

class VideoPluginHost {
public:
    static constexpr const char* kLibraryName = "corvane_video_plugin";
    static constexpr const char* kEntryPoint = "CorvaneVideoPluginCApiRegisterWithRegistrar";

    explicit VideoPluginHost(const QStringList& folders = toolkit::PluginHost::defaultPluginFolders());
    // Detaches CorvaneVideo, then destroys the plug-in.
    ~VideoPluginHost();
    VideoPluginHost(const VideoPluginHost&) = delete;
    VideoPluginHost& operator=(const VideoPluginHost&) = delete;

    bool loaded() const { return loaded_; }
    toolkit::PluginHost& host() { return host_; }

private:
    toolkit::PluginHost host_;
    bool loaded_ = false;
};

}  // namespace corvane
