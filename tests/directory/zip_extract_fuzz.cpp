// Any archive either unpacks inside its folder or is refused, never crashes
// and never writes beside the folder.
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "app/directory/zip_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir parent;
    const QString target = parent.path() + "/extract";
    (void)corvane::extractZip(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), target);
    const QStringList beside =
        QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (!beside.isEmpty() && beside != QStringList{"extract"}) {
        __builtin_trap();
    }
    QDir(target).removeRecursively();
    return 0;
}
