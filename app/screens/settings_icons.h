// The settings screen's row icons, drawn from small built-in SVGs.
#pragma once

#include <QIcon>

namespace corvane::settings_icons {

QIcon back();
QIcon arrow();
QIcon language();
QIcon feedback();
QIcon resetId();
QIcon frameRate();
QIcon monitor();
QIcon viewOnly();
QIcon password();
QIcon engine();
QIcon codec();
QIcon clipboard();
QIcon autoAccept();
QIcon matrix();
QIcon cursor();
QIcon autostart();
QIcon askClose();
QIcon toTray();

}  // namespace corvane::settings_icons
