/*
 * Builds each settings-row icon from a short inline SVG fragment, all through one helper that
 * passes the markup to iconFromSvg together with a colour and the same 1.8 value. Most icons take
 * the helper's default colour; back, arrow and matrix pass their own. Each function builds a new
 * QIcon per call, and the settings page calls them while it builds its rows and title bar.
 */
#include "app/screens/settings_icons.h"

#include "app/screens/svg_icon.h"

namespace corvane::settings_icons {

namespace {

// The one place the shared colour and the 1.8 value are set, so changing them here changes every
// icon that does not pass its own colour.
QIcon line(const QString& body, const QString& colour = QStringLiteral("#9DB4E8")) {
    return iconFromSvg(body, {colour, 1.8});
}

}  // namespace

// The title bar's back icon and the feedback row's trailing arrow pass their own colours instead
// of the row-icon default.
QIcon back() { return line(QStringLiteral("<path d='M19 12H5M11 6l-6 6 6 6'/>"), QStringLiteral("#DCE3F0")); }

QIcon arrow() { return line(QStringLiteral("<path d='M9 6l6 6-6 6'/>"), QStringLiteral("#8D95A8")); }

QIcon language() {
    // Adjacent string literals are joined at compile time, so the two pieces form one path
    // attribute.
    return line(QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M3 12h18M12 3c3 3 3 15 0 18"
                               "M12 3c-3 3-3 15 0 18'/>"));
}

QIcon feedback() {
    return line(QStringLiteral("<path d='M4 5h16v11H9l-5 4z'/><path d='M8 9h8M8 12h5'/>"));
}

QIcon resetId() { return line(QStringLiteral("<path d='M4 12a8 8 0 1 0 2.3-5.7M4 4v5h5'/>")); }

QIcon frameRate() {
    return line(QStringLiteral("<path d='M4 17a8 8 0 1 1 16 0'/><path d='M12 17l4-6'/>"));
}

QIcon monitor() {
    return line(QStringLiteral("<rect x='3' y='4' width='18' height='12' rx='2'/><path d='M8 20h8M12 16v4'/>"));
}

QIcon viewOnly() {
    return line(QStringLiteral("<path d='M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z'/>"
                               "<circle cx='12' cy='12' r='3'/>"));
}

QIcon password() {
    return line(QStringLiteral("<rect x='5' y='11' width='14' height='10' rx='2'/><path d='M8 11V7a4 4 0 0 1 8 0v4'/>"));
}

QIcon engine() {
    return line(QStringLiteral("<rect x='6' y='6' width='12' height='12' rx='2'/>"
                               "<path d='M9 2v4M15 2v4M9 18v4M15 18v4M2 9h4M2 15h4M18 9h4M18 15h4'/>"));
}

QIcon codec() {
    return line(QStringLiteral("<rect x='3' y='5' width='18' height='14' rx='2'/><path d='M7 5v14M17 5v14M3 12h18'/>"));
}

QIcon clipboard() {
    return line(QStringLiteral("<rect x='5' y='4' width='14' height='17' rx='2'/><path d='M9 4h6v3H9z'/>"));
}

QIcon autoAccept() {
    return line(QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M8 12l3 3 5-6'/>"));
}

QIcon matrix() {
    // The only row icon that overrides the default colour.
    return line(QStringLiteral("<path d='M6 3v6M6 13v2M12 6v10M12 19v2M18 3v4M18 11v8'/>"),
                QStringLiteral("#4ADE80"));
}

QIcon cursor() { return line(QStringLiteral("<path d='M5 3l14 8-6 2-3 6z'/>")); }

QIcon autostart() { return line(QStringLiteral("<path d='M12 3v8M7 6a7 7 0 1 0 10 0'/>")); }

QIcon askClose() {
    // As in language(), the split literal is a single path string.
    return line(QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3"
                               "c-.6.3-1 .9-1 1.6M12 17v.5'/>"));
}

QIcon toTray() {
    return line(QStringLiteral("<path d='M4 14v5h16v-5M12 4v10M8 10l4 4 4-4'/>"));
}

}  // namespace corvane::settings_icons
