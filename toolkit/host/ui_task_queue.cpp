#include "toolkit/host/ui_task_queue.h"

#include <QCoreApplication>
#include <QEvent>

namespace corvane::toolkit {

UiTaskQueue::~UiTaskQueue() { runAll(); }

void UiTaskQueue::post(CorvaneCallback task, void* userData) {
    std::lock_guard lock(mutex_);
    const bool first = tasks_.empty();
    tasks_.push_back(Task{task, userData});
    // One wake-up per batch: it drains everything queued until it comes. A
    // plain event that none of our code reads, not a queued call: Qt's event
    // queue waits on a futex ThreadSanitizer cannot see, so only our lock may
    // order what crosses threads.
    if (first) {
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
}

void UiTaskQueue::customEvent(QEvent*) { runAll(); }

void UiTaskQueue::runAll() {
    for (;;) {
        std::deque<Task> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(tasks_);
        }
        if (batch.empty()) {
            return;
        }
        for (const Task& task : batch) {
            task.run(task.userData);
        }
    }
}

}  // namespace corvane::toolkit
