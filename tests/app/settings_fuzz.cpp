// settings.json is read from disk on every start: any content must load
// without a crash, keep frameRate in range, and whatever loaded must survive
// a save and a second load unchanged.
#include <stdlib.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "app/core/app_settings.h"
#include "tests/app/test_dirs.h"

namespace {

using corvane::AppSettings;

bool sameValues(const AppSettings& a, const AppSettings& b) {
    return a.clipboardSync.get() == b.clipboardSync.get() &&
           a.autoAccept.get() == b.autoAccept.get() && a.matrixIntro.get() == b.matrixIntro.get() &&
           a.askOnClose.get() == b.askOnClose.get() && a.closeToTray.get() == b.closeToTray.get() &&
           a.language.get() == b.language.get() && a.autostart.get() == b.autostart.get() &&
           a.frameRate.get() == b.frameRate.get() && a.videoCodec.get() == b.videoCodec.get() &&
           a.videoEngine.get() == b.videoEngine.get() &&
           a.monitorIndex.get() == b.monitorIndex.get() && a.viewOnly.get() == b.viewOnly.get() &&
           a.accessPassword.get() == b.accessPassword.get() &&
           a.showRemoteCursor.get() == b.showRemoteCursor.get() &&
           a.savedPasswords.get() == b.savedPasswords.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool noKeyring = [] { return unsetenv("DBUS_SESSION_BUS_ADDRESS") == 0; }();
    // Saving syncs the file to disk; memory-backed storage keeps the many runs fast.
    static QTemporaryDir dir(QDir("/dev/shm").exists() ? "/dev/shm/corvane-fuzz-XXXXXX"
                                                       : QDir::tempPath() + "/corvane-fuzz-XXXXXX");
    (void)noKeyring;

    corvane::test::writeAll(dir.path() + "/settings.json",
                            QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    AppSettings settings(dir.path());
    settings.load();
    if (settings.frameRate.get() < 5 || settings.frameRate.get() > 30) {
        std::abort();
    }
    settings.save();
    AppSettings reread(dir.path());
    reread.load();
    if (!sameValues(settings, reread)) {
        std::abort();
    }
    return 0;
}
