#include "toolkit/corvane_plugin.h"

namespace corvane::toolkit {

namespace {

// One client registrar per handle, UI thread only.
std::map<CorvanePluginRegistrarRef, std::unique_ptr<PluginRegistrar>>& registrars() {
    static std::map<CorvanePluginRegistrarRef, std::unique_ptr<PluginRegistrar>> all;
    return all;
}

void onHandleDestroyed(void* userData) { registrars().erase(static_cast<CorvanePluginRegistrarRef>(userData)); }

}  // namespace

PluginRegistrar& PluginRegistrar::forHandle(CorvanePluginRegistrarRef handle) {
    auto& slot = registrars()[handle];
    if (!slot) {
        slot.reset(new PluginRegistrar(handle));
        handle->setDestructionHandler(handle->context, onHandleDestroyed, const_cast<CorvanePluginRegistrar*>(handle));
    }
    return *slot;
}

PluginRegistrar::PluginRegistrar(CorvanePluginRegistrarRef handle)
    : handle_(handle), messenger_(handle), textures_(handle) {}

PluginRegistrar::~PluginRegistrar() {
    // Last added first: a later plug-in may rely on an earlier one.
    while (!plugins_.empty()) {
        plugins_.pop_back();
    }
}

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

}  // namespace corvane::toolkit
