#include "app/host/local_fs.h"

#include <QStorageInfo>

namespace corvane {

// "/" and what a user mounts to pick from: removable media and mounts under
// /media, /mnt and /run/media/<user>. System mounts (/proc, /sys, /run/user...)
// are no place to copy files to.
QStringList localDriveRoots() {
    QStringList roots{QStringLiteral("/")};
    QStringList mounted;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (!volume.isValid() || !volume.isReady()) {
            continue;
        }
        for (const char* base : {"/media/", "/mnt/", "/run/media/"}) {
            if (root.startsWith(QLatin1String(base)) && !mounted.contains(root)) {
                mounted.append(root);
            }
        }
    }
    mounted.sort();
    return roots + mounted;
}

}  // namespace corvane
