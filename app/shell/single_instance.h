// One running copy per data folder. The first copy holds a lock file in the
// data folder and listens on a local socket; a later start finds the lock
// taken, asks the first copy (over the socket) to show its window, and is
// refused. Copies with different data folders never meet.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

namespace corvane {

class SingleInstance {
public:
    explicit SingleInstance(QString dataDir);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this copy may run; onSecondStart then runs (on the main
    // thread) whenever another start is refused. False when another copy
    // already runs: it has been asked to show its window. A lock that cannot
    // be taken for any other reason (unwritable folder) never refuses a start.
    bool claim(std::function<void()> onSecondStart);
    // Gives the lock and the socket up.
    void release();

private:
    void _listen();
    void _notifyFirstCopy() const;

    QString dataDir_;
    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> onSecondStart_;
};

}  // namespace corvane
