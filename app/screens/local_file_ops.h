// What the file manager does to files on this computer itself: deleting an
// entry, and copying files dropped from the desktop into a folder.
#pragma once

#include <QString>
#include <optional>

namespace corvane::file_manager {

// Deletes a file, or a folder with everything in it (a link to a folder:
// only the link). False when anything stayed.
bool removeLocal(const QString& path);

// Copies a file, or a folder's files with their folders below it (empty
// folders are not recreated); the failure's text.
std::optional<QString> localCopyInto(const QString& source, const QString& destFolder);

}  // namespace corvane::file_manager
