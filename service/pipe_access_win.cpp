#include "service/worker.h"

namespace corvane {

ipc::PipeAccess workerPipeAccess() { return ipc::PipeAccess{kPipeDacl, nullptr}; }

}  // namespace corvane
