// A one-secret file in the data folder ("auth_token.txt", "client_key.txt"),
// written sealed by the OS's per-user protection. A file that holds a plain
// value (older installation, hand-edited) is still read; the caller rewrites
// it sealed once the value proved good. Never reports errors.
#pragma once

#include <QString>
#include <optional>

#include "app/core/secret_codec.h"

namespace corvane {

class ProtectedTextFile {
public:
    struct Content {
        QString value;
        bool sealed = false;
    };

    ProtectedTextFile(const QString& dataDir, const QString& fileName);

    // None when missing, blank, or sealed by someone we cannot open.
    std::optional<Content> load() const;
    // Writes the sealed form; false when it could not be sealed or written
    // (the value is then not stored at all rather than stored in the clear).
    bool save(const QString& value);
    void clear() const;

private:
    QString path_;
    mutable SecretCodec codec_;  // caches its key openers; reading stays logically const
};

}  // namespace corvane
