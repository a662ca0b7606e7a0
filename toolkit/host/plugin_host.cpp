/*
 * Gives each plug-in its own Registrar, a heap object whose C function table routes every call
 * through its context pointer. The calls reach the host's shared messenger, texture registrar and
 * task queue. loadPlugin looks through the folders for the platform's library name, keeps the
 * loaded library, and calls its entry point through registerPlugin. On destruction the registrars
 * are popped newest first and each destruction handler runs. The queued UI tasks are drained last,
 * so tasks posted during teardown still run.
 */
#include "toolkit/host/plugin_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace corvane::toolkit {

namespace {

QString libraryFileName(const QString& baseName) {
#ifdef Q_OS_WIN
    // For a base name abc this gives abc.dll here and libabc.so on other platforms.
    return baseName + QStringLiteral(".dll");
#else
    return QStringLiteral("lib") + baseName + QStringLiteral(".so");
#endif
}

}  // namespace

// One plug-in's registrar: the ABI table whose context is this object.
struct PluginHost::Registrar {
    PluginHost* host = nullptr;
    CorvanePluginRegistrar abi = {};
    CorvaneCallback onDestroyed = nullptr;
    void* onDestroyedData = nullptr;

    // The context is the Registrar itself, because registerPlugin sets abi.context to
    // registrar.get().
    static PluginHost& of(void* context) { return *static_cast<Registrar*>(context)->host; }

    static void send(void* context, const char* channel, const uint8_t* data, size_t size, CorvaneReplyCallback reply,
                     void* userData) {
        // The plug-in's C strings become std::string for the channel lookup.
        of(context).messenger_.sendFromPlugin(channel, {data, size}, reply, userData);
    }
    static void setMessageHandler(void* context, const char* channel, CorvaneMessageHandler handler,
                                  void* userData) {
        of(context).messenger_.setPluginHandler(channel, handler, userData);
    }
    // No context is needed, because the response carries its own reply and respond frees it.
    static void sendResponse(void*, CorvaneResponse* response, const uint8_t* data, size_t size) {
        HostMessenger::respond(response, {data, size});
    }
    static int64_t registerTexture(void* context, CorvaneTextureCallback callback, void* userData) {
        return of(context).textures_.registerTexture(callback, userData);
    }
    static void markTextureFrameAvailable(void* context, int64_t id) { of(context).textures_.markFrameAvailable(id); }
    static void unregisterTexture(void* context, int64_t id) { of(context).textures_.unregisterTexture(id); }
    static void setDestructionHandler(void* context, CorvaneCallback handler, void* userData) {
        auto* self = static_cast<Registrar*>(context);
        // Only the last handler set is kept; a second call replaces the first.
        self->onDestroyed = handler;
        self->onDestroyedData = userData;
    }
    static void postToUiThread(void* context, CorvaneCallback task, void* userData) {
        of(context).tasks_.post(task, userData);
    }
};

PluginHost::PluginHost() = default;

PluginHost::~PluginHost() {
    while (!registrars_.empty()) {
        // The registrar is moved out before popping, so it lives until its handler has run and is
        // destroyed at the end of the iteration.
        const std::unique_ptr<Registrar> registrar = std::move(registrars_.back());
        registrars_.pop_back();
        if (registrar->onDestroyed != nullptr) {
            registrar->onDestroyed(registrar->onDestroyedData);
        }
    }
    // This runs after every destruction handler, as the ABI promises for tasks still queued.
    tasks_.runAll();
}

void PluginHost::registerPlugin(CorvanePluginRegisterFunction entry) {
    // Heap allocation keeps the context pointer and the handle valid when registrars_ grows.
    auto registrar = std::make_unique<Registrar>();
    registrar->host = this;
    registrar->abi = CorvanePluginRegistrar{
        CORVANE_PLUGIN_ABI_VERSION,   registrar.get(),
        &Registrar::send,             &Registrar::setMessageHandler,
        &Registrar::sendResponse,     &Registrar::registerTexture,
        &Registrar::markTextureFrameAvailable, &Registrar::unregisterTexture,
        &Registrar::setDestructionHandler,     &Registrar::postToUiThread,
    };
    const CorvanePluginRegistrar* handle = &registrar->abi;
    // The registrar is stored before entry runs, so ~PluginHost owns and destroys it whatever the
    // plug-in does with the handle.
    registrars_.push_back(std::move(registrar));
    entry(handle);
}

QString PluginHost::loadPlugin(const QString& baseName, const char* entryPoint, const QStringList& folders) {
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(libraryFileName(baseName));
        if (!QFileInfo::exists(path)) {
            continue;
        }
        // The first file found decides: a broken plug-in beside the
        // executable must not be replaced silently by an older one elsewhere.
        auto library = std::make_unique<QLibrary>(path);
        if (!library->load()) {
            return library->errorString();
        }
        const auto entry = reinterpret_cast<CorvanePluginRegisterFunction>(library->resolve(entryPoint));
        if (entry == nullptr) {
            return path + QStringLiteral(": no ") + QLatin1String(entryPoint);
        }
        libraries_.push_back(std::move(library));
        registerPlugin(entry);
        return {};
    }
    // For example "libabc.so not found in /a, /b".
    return libraryFileName(baseName) + QStringLiteral(" not found in ") + folders.join(QStringLiteral(", "));
}

QStringList PluginHost::defaultPluginFolders() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    // The second path is returned as built, with ../ still in it; QDir::filePath does not
    // normalize it.
    return {exeDir, QDir(exeDir).filePath(QStringLiteral("../lib/corvane"))};
}

}  // namespace corvane::toolkit
