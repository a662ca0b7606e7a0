// The session screen's title-bar icons, drawn from small built-in SVGs.
#pragma once

#include <QIcon>

#include "app/screens/picture_layout.h"

namespace corvane::session_icons {

QIcon mode(ScaleMode mode);
QIcon specialKeys();
QIcon quality();
QIcon folder();
QIcon upload();
// Filled when the input log is on, outlined when off.
QIcon insect(bool filled);
QIcon hangUp();

}  // namespace corvane::session_icons
