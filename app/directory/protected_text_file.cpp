/*
 * Stores one secret per file: save seals the value with SecretCodec before writing, and load opens
 * either the sealed or a plain form. It reports which form was found, so the caller can rewrite a
 * plain file.
 */
#include "app/directory/protected_text_file.h"

#include <QFile>

#include "app/core/text_file.h"

namespace corvane {

ProtectedTextFile::ProtectedTextFile(const QString& dataDir, const QString& fileName)
    : path_(dataDir + "/" + fileName), codec_(dataDir) {}

std::optional<ProtectedTextFile::Content> ProtectedTextFile::load() const {
    const auto stored = readTrimmedText(path_);
    if (!stored) {
        return std::nullopt;
    }
    // The form is judged on the stored text before opening, so the caller knows whether the file
    // still needs sealing.
    const bool sealed = SecretCodec::isSealed(*stored);
    const auto value = codec_.open(*stored);
    // A value that opens to nothing but whitespace counts as missing, like a missing file.
    if (!value || value->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return Content{value->trimmed(), sealed};
}

bool ProtectedTextFile::save(const QString& value) {
    const QString sealed = codec_.seal(value);
    // An empty result means sealing failed; nothing is written, so the old file stays as it was.
    if (sealed.isEmpty()) {
        return false;
    }
    return writeText(path_, sealed.toUtf8());
}

void ProtectedTextFile::clear() const { QFile::remove(path_); }

}  // namespace corvane
