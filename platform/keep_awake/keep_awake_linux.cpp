// Linux/X11 keep-awake. The screen-saver suspension lasts as long as the
// connection that asked for it, so the connection is held while keep-awake
// is on. DPMS is switched back on only if it was on before.
#include "platform/keep_awake/keep_awake.h"
#include "platform/keep_awake/xcb_connection_linux.h"

#include <xcb/dpms.h>
#include <xcb/screensaver.h>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane {
namespace {

// The nice value that HIGH_PRIORITY_CLASS roughly corresponds to.
constexpr int kRaisedNice = -10;

struct HeldState {
    XcbConnection saverConnection;
    bool dpmsWasEnabled = false;
    std::optional<int> niceBefore;
};

std::mutex stateMutex;
HeldState state;

bool dpmsEnabled(xcb_connection_t* c) {
    // A request of a missing extension would end the connection.
    const xcb_query_extension_reply_t* dpms = xcb_get_extension_data(c, &xcb_dpms_id);
    if (dpms == nullptr || dpms->present == 0) {
        return false;
    }
    auto capable = xcbReply(xcb_dpms_capable_reply(c, xcb_dpms_capable(c), nullptr));
    if (!capable || capable->capable == 0) {
        return false;
    }
    auto info = xcbReply(xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr));
    return info && info->state != 0;
}

std::int64_t displayAwake(bool on) {
    if (!on) {
        if (!state.saverConnection) {
            return 1;
        }
        xcb_connection_t* c = state.saverConnection.get();
        xcb_screensaver_suspend(c, 0);
        if (state.dpmsWasEnabled) {
            xcb_dpms_enable(c);
        }
        const bool ok = xcb_flush(c) > 0 && xcb_connection_has_error(c) == 0;
        state.saverConnection.reset();
        state.dpmsWasEnabled = false;
        return ok ? 1 : -1;
    }
    if (state.saverConnection) {
        return 1;
    }
    xcb_screen_t* screen = nullptr;
    XcbConnection c = connectXcb(&screen);
    if (!c) {
        return -1;
    }
    const xcb_query_extension_reply_t* saver = xcb_get_extension_data(c.get(), &xcb_screensaver_id);
    if (saver == nullptr || saver->present == 0) {
        return -1;
    }
    auto version = xcbReply(xcb_screensaver_query_version_reply(
        c.get(), xcb_screensaver_query_version(c.get(), 1, 1), nullptr));
    if (!version || (version->server_major_version == 1 && version->server_minor_version < 1)) {
        return -1;
    }
    auto suspended = xcb_request_check(c.get(), xcb_screensaver_suspend_checked(c.get(), 1));
    if (suspended != nullptr) {
        free(suspended);
        return -1;
    }
    state.dpmsWasEnabled = dpmsEnabled(c.get());
    if (state.dpmsWasEnabled) {
        xcb_dpms_disable(c.get());
        xcb_flush(c.get());
    }
    state.saverConnection = std::move(c);
    return 1;
}

std::int64_t timerSlack(bool on) {
    // 1 ns: timers fire when asked; 0 restores the thread's default slack.
    return prctl(PR_SET_TIMERSLACK, on ? 1UL : 0UL, 0, 0, 0) == 0 ? 1 : -1;
}

std::int64_t priority(bool on) {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    if (current == -1 && errno != 0) {
        return -1;
    }
    if (!on) {
        if (!state.niceBefore) {
            return 0;
        }
        const int before = *std::exchange(state.niceBefore, std::nullopt);
        return setpriority(PRIO_PROCESS, 0, before) == 0 ? 1 : -1;
    }
    // Without the right to go below the limit the kernel allows, take the lowest allowed.
    int target = kRaisedNice;
    if (rlimit limit{}; getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const int lowestAllowed = 20 - static_cast<int>(limit.rlim_cur);
        if (target < lowestAllowed) {
            target = lowestAllowed;
        }
    }
    if (target >= current) {
        // Try anyway: a privileged process may go lower than its limit says.
        if (setpriority(PRIO_PROCESS, 0, kRaisedNice) != 0) {
            return 0;
        }
    } else if (setpriority(PRIO_PROCESS, 0, target) != 0) {
        return errno == EACCES || errno == EPERM ? 0 : -1;
    }
    if (!state.niceBefore) {
        state.niceBefore = current;
    }
    return 1;
}

}  // namespace

KeepAwakeResults applyKeepAwake(bool on) {
    std::lock_guard lock(stateMutex);
    return KeepAwakeResults{displayAwake(on), timerSlack(on), priority(on)};
}

}  // namespace corvane
