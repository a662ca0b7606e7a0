// The home screen's icons, drawn from small built-in SVGs.
#pragma once

#include <QColor>
#include <QIcon>

namespace corvane::home_icons {

// Filled when an account is signed in.
QIcon person(bool filled);
QIcon about();
QIcon settings();
// Filled while the log panel is shown.
QIcon log(bool filled);
QIcon copy();
QIcon screenShare();
QIcon monitor();
QIcon enter();
QIcon computer();
QIcon add();
QIcon remove();
QIcon update();
QIcon download();
QIcon cross();
QIcon file();
QIcon end();

}  // namespace corvane::home_icons
