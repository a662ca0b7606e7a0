// The library's only export.
#include "plugin/video/video_plugin.h"
#include "toolkit/plugin_abi.h"

extern "C" CORVANE_PLUGIN_EXPORT void CorvaneVideoPluginCApiRegisterWithRegistrar(
    CorvanePluginRegistrarRef registrar) {
    // An application of another interface version gets no plug-in: its calls
    // then see the plug-in as missing instead of crashing on a wrong table.
    if (registrar == nullptr || registrar->abiVersion != CORVANE_PLUGIN_ABI_VERSION) {
        return;
    }
    auto& client = corvane::toolkit::PluginRegistrar::forHandle(registrar);
    client.addPlugin(std::make_unique<corvane::CorvaneVideoPlugin>(client));
}
