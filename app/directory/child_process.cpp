/*
 * Runs a tool as a QProcess inside a coroutine: it starts the process, waits for it to end, kills
 * it at the limit and reports an exit code. One limit covers both the start and the wait.
 */
#include "app/directory/child_process.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QCoroProcess>
#include <memory>

namespace corvane {

QCoro::Task<ToolResult> runTool(QString program, QStringList arguments,
                                std::chrono::milliseconds limit) {
    auto process = std::make_unique<QProcess>();
    // stderr goes to this process's own stderr and stdout is thrown away, so the tool's output can
    // never fill a pipe.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    ToolResult result;
    // Starting may itself use part of the limit; on failure errorString says why.
    result.started = co_await qCoro(process.get()).start(program, arguments, QIODevice::ReadOnly, limit);
    if (!result.started) {
        result.error = process->errorString();
        co_return result;
    }
    // What is left of the limit: with a limit of 3000 ms and a start that took 500 ms the wait
    // gets 2500 ms; a start slower than the limit leaves 0. A negative limit stays negative, so
    // the wait is unbounded.
    const auto left = limit.count() < 0
                          ? std::chrono::milliseconds(-1)
                          : std::max(std::chrono::milliseconds(0),
                                     limit - std::chrono::milliseconds(clock.elapsed()));
    result.finished = co_await qCoro(process.get()).waitForFinished(left);
    if (!result.finished) {
        // The killed process is given up to a second to end; finished stays false and exitCode -1.
        process->kill();
        process->waitForFinished(1000);
        co_return result;
    }
    // A crash counts as exit code -1, like a tool that never finished.
    result.exitCode =
        process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    co_return result;
}

}  // namespace corvane
