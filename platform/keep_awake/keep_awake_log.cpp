#include "platform/keep_awake/keep_awake.h"

namespace corvane {

std::string keepAwakeLogLine(bool on, const KeepAwakeResults& results) {
    return std::string("setKeepAwake(") + (on ? "true" : "false") + "): execState=" +
           std::to_string(results.execState) + " throttleOff=" + std::to_string(results.throttleOff) +
           " priority=" + std::to_string(results.priority);
}

}  // namespace corvane
