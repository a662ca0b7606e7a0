// Small whole-file text helpers for the single-value stores. They never
// report errors: a failed read is none, a failed write is dropped.
#pragma once

#include <QString>
#include <optional>

namespace corvane {

// The file's text trimmed of white space at both ends; none when the file is
// missing, unreadable or holds only white space.
std::optional<QString> readTrimmedText(const QString& path);
// Replaces the file's content (creating its folder); false on failure.
bool writeText(const QString& path, const QByteArray& bytes);

}  // namespace corvane
