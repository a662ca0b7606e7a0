#pragma once

#include <QThreadPool>

#include <functional>

#include "platform/thread_hand_over/thread_hand_over.h"

namespace corvane {

// Starts `task` on Qt's global pool. The pool hands tasks to its threads
// through futexes of its own, which ThreadSanitizer cannot see: the
// hand-over is declared to it, on one address for all such tasks.
inline void startOnQtPool(std::function<void()> task) {
    static constexpr char kPoolTasks = 0;
    // Made whole before the hand-over: the pool thread reads all of it.
    std::function<void()> run = [task = std::move(task)] {
        takeOver(&kPoolTasks);  // before anything the task holds is read
        task();
    };
    handOver(&kPoolTasks);
    QThreadPool::globalInstance()->start(std::move(run));
}

}  // namespace corvane
