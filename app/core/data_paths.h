// Where the application keeps its files. Both folders can be moved with an
// environment variable, for tests and for two installations on one machine:
// CORVANE_DATA_DIR (settings, client ID, address book...) and
// CORVANE_DOCUMENTS_DIR (the folder that holds "Corvane/corvane.log").
#pragma once

#include <QString>

namespace corvane::paths {

// The per-user application-data folder, "<user data>/Corvane".
QString dataDir();
// The user's Documents folder.
QString documentsDir();
// The "assets" folder next to the executable.
QString assetsDir();

}  // namespace corvane::paths
