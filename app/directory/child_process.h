// Runs a command-line tool as a child process: program and arguments as a
// list, never through a shell, so no argument can turn into a command.
#pragma once

#include <QString>
#include <QStringList>
#include <QCoroTask>
#include <chrono>
#include <optional>

namespace corvane {

struct ToolResult {
    bool started = false;
    bool finished = false;  // false: still running when the limit came (it is then killed)
    int exitCode = -1;
    QString error;  // why it did not start
};

// Waits at most `limit` (a negative limit waits for the end).
QCoro::Task<ToolResult> runTool(QString program, QStringList arguments,
                                std::chrono::milliseconds limit);

}  // namespace corvane
