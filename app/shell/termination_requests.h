// The requests to end that the system sends the application: SIGTERM (what a
// session manager sends at logout), SIGINT and SIGHUP on Linux; the console's
// close, logoff and shutdown events on Windows. Each reaches the main thread
// as one call with the request's name, so that the application ends through
// its normal quit path (sessions closed with a "bye") instead of dying
// wherever the signal struck. One object per process, made on the main thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace corvane {

class TerminationRequests : public QObject {
public:
    explicit TerminationRequests(std::function<void(const QString& name)> onRequest);
    ~TerminationRequests() override;
    TerminationRequests(const TerminationRequests&) = delete;
    TerminationRequests& operator=(const TerminationRequests&) = delete;

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

}  // namespace corvane
