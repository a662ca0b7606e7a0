#include "app/shell/display_loss.h"

namespace corvane {

// Windows has no display server that can go away under a running program;
// the end of the user's session arrives as a console event instead
// (TerminationRequests).
struct DisplayLoss::Platform {};

DisplayLoss::DisplayLoss(std::function<void()>) {}

DisplayLoss::~DisplayLoss() = default;

}  // namespace corvane
