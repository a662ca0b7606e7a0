// Where a session and its parts write their log lines: a copy of the
// session's log callback, so it may be called after the session is gone
// (the shared capture logs the release of a session's lease).
#pragma once

#include <QString>
#include <functional>

namespace corvane {

using SessionLog = std::function<void(const QString&)>;

}  // namespace corvane
