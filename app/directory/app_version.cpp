/*
 * Returns the build time the build defined, or an empty string.
 */
#include "app/directory/app_version.h"

namespace corvane {

QString buildTimeLabel() {
#ifdef CORVANE_BUILD_TIME
    return QStringLiteral(CORVANE_BUILD_TIME);
#else
    return {};
#endif
}

}  // namespace corvane
