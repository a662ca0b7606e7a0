// Tasks posted to the UI thread from any thread (the registrar's
// postToUiThread). Each task runs exactly once: the ones still queued when
// the queue goes run in its destructor.
#pragma once

#include <QObject>
#include <deque>
#include <mutex>

#include "toolkit/plugin_abi.h"

namespace corvane::toolkit {

class UiTaskQueue : public QObject {
public:
    UiTaskQueue() = default;
    ~UiTaskQueue() override;

    // Any thread.
    void post(CorvaneCallback task, void* userData);
    // UI thread. Runs what is queued now, and what those tasks queue.
    void runAll();

protected:
    // The wake-up posted by the first task of a batch.
    void customEvent(QEvent* event) override;

private:
    struct Task {
        CorvaneCallback run;
        void* userData;
    };
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

}  // namespace corvane::toolkit
