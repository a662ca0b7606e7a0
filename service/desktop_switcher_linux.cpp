/*
 * On Linux the switcher never moves the thread: it always reports false and leaves the name
 * untouched.
 */
#include "service/desktop_switcher.h"

namespace corvane {

namespace {

class SessionFollowsDesktop final : public DesktopSwitcher {
public:
    bool switchToInputDesktop(std::string*) override { return false; }
};

}  // namespace

std::unique_ptr<DesktopSwitcher> createDesktopSwitcher(ServiceLog&) { return std::make_unique<SessionFollowsDesktop>(); }

}  // namespace corvane
