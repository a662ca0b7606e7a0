/*
 * On Linux the capture engine needs no process-wide runtime.
 */
#include "service/engine_runtime.h"

namespace corvane {

EngineRuntime::EngineRuntime(ServiceLog&) {}

EngineRuntime::~EngineRuntime() = default;

}  // namespace corvane
