// File-system helpers of the transfer: where received files go, which names
// and targets from the partner are acceptable.
#pragma once

#include <QString>
#include <optional>

namespace corvane {

// <Documents>/Corvane/Downloads.
QString downloadsDir();

// The last component of a partner's name (after the last "\" or "/"); none
// when nothing usable is left: empty, "." or "..", or a NUL or other control
// character anywhere.
std::optional<QString> receivedFileName(const QString& announced);

// The partner's "dest" as a path of this machine (Windows separators on Windows).
QString localPathOf(const QString& dest);

// Whether path lies in folder or below it, after resolving "..", symbolic
// links of the parts that exist and (on Windows) letter case.
bool isInsideFolder(const QString& path, const QString& folder);

}  // namespace corvane
