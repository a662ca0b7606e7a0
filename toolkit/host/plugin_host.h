// The application's side of the plug-in interface: gives every plug-in a
// registrar (toolkit/plugin_abi.h) over the shared messenger, texture
// registrar and UI task queue, loads plug-in libraries, and destroys the
// registrars (and with them the plug-ins) when it goes. UI thread only.
#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "toolkit/host/host_messenger.h"
#include "toolkit/host/host_textures.h"
#include "toolkit/host/ui_task_queue.h"
#include "toolkit/plugin_abi.h"

namespace corvane::toolkit {

class PluginHost {
public:
    PluginHost();
    // Destroys the registrars, last registered first, then runs the tasks
    // still queued for the UI thread.
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the first library file named baseName (platform prefix and suffix
    // added) found in folders, in order, and registers it through its entry
    // point. Returns "" or why nothing was registered. The library stays
    // loaded for the life of the process.
    QString loadPlugin(const QString& baseName, const char* entryPoint, const QStringList& folders);
    // Registers an already resolved entry point.
    void registerPlugin(CorvanePluginRegisterFunction entry);

    HostMessenger& messenger() { return messenger_; }
    HostTextures& textures() { return textures_; }

    // Beside the executable, then the installation's library folder.
    static QStringList defaultPluginFolders();

private:
    struct Registrar;

    HostMessenger messenger_;
    HostTextures textures_;
    UiTaskQueue tasks_;
    std::vector<std::unique_ptr<Registrar>> registrars_;
    std::vector<std::unique_ptr<QLibrary>> libraries_;
};

}  // namespace corvane::toolkit
