#include "app/host/local_fs.h"

#include <QFileInfo>

namespace corvane {

// Every letter whose root exists as a folder, A to Z.
QStringList localDriveRoots() {
    QStringList roots;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString root = QString(QLatin1Char(letter)) + QStringLiteral(":\\");
        if (QFileInfo(root).isDir()) {
            roots.append(root);
        }
    }
    return roots;
}

}  // namespace corvane
