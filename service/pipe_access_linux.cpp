#include "service/worker.h"

#include <systemd/sd-login.h>
#include <unistd.h>

namespace corvane {

ipc::PipeAccess workerPipeAccess() {
    ipc::PipeAccess access;
    const uid_t self = geteuid();
    access.allowUser = [self](uint32_t uid) {
        if (uid == self) {
            return true;
        }
        // Asked at each connection: the user in front of the machine may
        // change while the worker runs.
        uid_t active = 0;
        char* session = nullptr;
        const bool found = sd_seat_get_active("seat0", &session, &active) >= 0;
        free(session);
        return found && active == uid;
    };
    return access;
}

}  // namespace corvane
