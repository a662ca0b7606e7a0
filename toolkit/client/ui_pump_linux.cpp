// The pump without a window system of its own: every post is a task on the
// registrar's UI-thread queue. Queued tasks may outlive the pump, so they
// hold the shared link, not the pump.
#include "toolkit/corvane_plugin.h"

namespace corvane::toolkit {

struct UiPump::Platform {
    struct Link {
        std::mutex mutex;
        std::function<void()> onPump;  // emptied when the pump goes
    };

    CorvanePluginRegistrarRef registrar;
    std::shared_ptr<Link> link = std::make_shared<Link>();

    static void run(void* userData) {
        const std::unique_ptr<std::shared_ptr<Link>> link(static_cast<std::shared_ptr<Link>*>(userData));
        std::function<void()> onPump;
        {
            std::lock_guard lock((*link)->mutex);
            onPump = (*link)->onPump;
        }
        if (onPump) {
            onPump();
        }
    }
};

UiPump::UiPump(PluginRegistrar& registrar, const char*, std::function<void()> onPump)
    : platform_(std::make_unique<Platform>()) {
    platform_->registrar = registrar.handle();
    platform_->link->onPump = std::move(onPump);
}

UiPump::~UiPump() {
    std::lock_guard lock(platform_->link->mutex);
    platform_->link->onPump = nullptr;
}

void UiPump::post() {
    auto link = std::make_unique<std::shared_ptr<Platform::Link>>(platform_->link);
    platform_->registrar->postToUiThread(platform_->registrar->context, Platform::run, link.release());
}

}  // namespace corvane::toolkit
