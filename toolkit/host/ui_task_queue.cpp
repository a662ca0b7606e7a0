#include "toolkit/host/ui_task_queue.h"

namespace corvane::toolkit {

UiTaskQueue::~UiTaskQueue() { runAll(); }

void UiTaskQueue::post(CorvaneCallback task, void* userData) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = tasks_.empty();
        tasks_.push_back(Task{task, userData});
    }
    // One wake-up per batch: the queued call drains everything queued until it runs.
    if (first) {
        QMetaObject::invokeMethod(this, &UiTaskQueue::runAll, Qt::QueuedConnection);
    }
}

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
