#include "app/directory/service_control.h"

namespace corvane {

// Nothing to start yet: the host service and its control come later.
void HostService::start() {}

}  // namespace corvane
