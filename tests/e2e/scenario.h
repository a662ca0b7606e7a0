// Running the scenario scripts of scripts/e2e from a test.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace corvane::e2e {

// The exit code of a script that cannot run here.
constexpr int kCannotRunHere = 77;

// The script's exit code; -1 when it did not exit normally.
inline int runScript(const std::string& commandLine) {
    const int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string scriptsDir() { return std::string(CORVANE_SOURCE_DIR) + "/scripts/e2e"; }

#ifdef CORVANE_E2E_SCENARIO
// A scenario script run with the built programs: its exit code.
inline int runScenario(const std::string& script) {
    return runScript(scriptsDir() + "/" + script + " " CORVANE_EXECUTABLE " " CORVANE_SERVER_EXECUTABLE " 2>&1");
}
#endif

// The scenario passed, failed, or is skipped when it cannot run here.
inline void expectScenarioPasses(const char* script) {
#ifndef CORVANE_E2E_SCENARIO
    GTEST_SKIP() << "configured with -DCORVANE_E2E_SCENARIO=OFF";
#else
    const int code = runScenario(script);
    if (code == kCannotRunHere) {
        GTEST_SKIP() << script << " cannot run here (see its SKIP line)";
    }
    EXPECT_EQ(code, 0) << script;
#endif
}

}  // namespace corvane::e2e
