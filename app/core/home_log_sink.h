// The home screen's add-log-line function, reachable from anywhere in the
// application: the line goes to the log file and to the home screen's list.
// Empty until the home screen installs it. Main thread only.
#pragma once

#include <QString>
#include <functional>

namespace corvane {

using HomeLogSink = std::function<void(const QString&)>;

// Installs (or, with an empty function, removes) the sink.
void setHomeLogSink(HomeLogSink sink);
// Adds the line through the sink; false (and nothing happens) when none is installed.
bool addToHomeLog(const QString& text);

}  // namespace corvane
