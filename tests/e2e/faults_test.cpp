// The faults of a real deployment between two installations as two hosts
// (scripts/e2e): a bad or broken link, a server restart, a NAT without a
// direct path. Slow scenarios, apart from the other two-host tests.
#include "scenario.h"

#include <gtest/gtest.h>

namespace {

// The scenario's exit code passed, failed, or skipped when it cannot run here.
void expectScenarioPasses(const char* script) {
#ifndef CORVANE_E2E_SCENARIO
    GTEST_SKIP() << "configured with -DCORVANE_E2E_SCENARIO=OFF";
#else
    const int code = corvane::e2e::runScenario(script);
    if (code == corvane::e2e::kCannotRunHere) {
        GTEST_SKIP() << script << " cannot run here (see its SKIP line)";
    }
    EXPECT_EQ(code, 0) << script;
#endif
}

// Loss and delay, a restarted server, a 30 s cut of the host's link.
TEST(TwoHostFaults, SessionSurvivesABadLinkAndAServerRestartAndEndsOnACut) { expectScenarioPasses("link_faults.sh"); }

TEST(TwoHostFaults, SessionRunsThroughTheRelayWhenNatAllowsNoDirectPath) { expectScenarioPasses("nat_relay.sh"); }

}  // namespace
