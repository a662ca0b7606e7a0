#include "platform/command_line/process_command_line.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ProcessCommandLine, IsTheFullCommandLineJoinedByBlanks) {
    const auto line = processCommandLine();
    ASSERT_TRUE(line);
    std::string expected;
    for (const std::string& arg : ::testing::internal::GetArgvs()) {
        expected += (expected.empty() ? "" : " ") + arg;
    }
    EXPECT_EQ(*line, expected);
    EXPECT_EQ(line->find('\0'), std::string::npos);
}

}  // namespace
}  // namespace corvane
