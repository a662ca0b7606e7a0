// The faults of a real deployment between two installations as two hosts
// (scripts/e2e): a bad or broken link, a server restart, a NAT without a
// direct path. Slow scenarios, apart from the other two-host tests.
#include "scenario.h"

#include <gtest/gtest.h>

namespace {

using corvane::e2e::expectScenarioPasses;

// Loss and delay, a restarted server, a 30 s cut of the host's link.
TEST(TwoHostFaults, SessionSurvivesABadLinkAndAServerRestartAndEndsOnACut) { expectScenarioPasses("link_faults.sh"); }

TEST(TwoHostFaults, SessionRunsThroughTheRelayWhenNatAllowsNoDirectPath) { expectScenarioPasses("nat_relay.sh"); }

}  // namespace
