/*
 * Builds the session title bar's icons from inline SVG fragments handed to iconFromSvg with a
 * colour, light grey by default. The scale-mode icon is chosen per mode; the input-log icon
 * switches its body fill between light grey and none; the hang-up icon is white throughout.
 */
#include "app/screens/session_icons.h"

#include "app/screens/svg_icon.h"

namespace corvane::session_icons {

namespace {

// Every icon except the hang-up one uses this default colour.
QIcon fromSvg(const QString& body, const QString& colour = QStringLiteral("#E0E0E0")) {
    return iconFromSvg(body, {colour});
}

}  // namespace

QIcon mode(ScaleMode mode) {
    switch (mode) {
    case ScaleMode::Auto:  // a frame with a smaller picture inside
        return fromSvg(QStringLiteral("<rect x='3' y='4' width='18' height='16' rx='2'/>"
                                      "<rect x='8' y='9' width='8' height='6'/>"));
    case ScaleMode::FitWindow:  // arrows out to the corners
        return fromSvg(QStringLiteral("<path d='M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5'/>"));
    case ScaleMode::Original:  // 1:1
        return fromSvg(QStringLiteral("<path d='M6 7v10M4 9l2-2M18 7v10M16 9l2-2'/>"
                                      "<circle cx='12' cy='10' r='0.8'/><circle cx='12' cy='14' r='0.8'/>"));
    }
    // Reached only for a value outside the three modes; the icon is then empty.
    return {};
}

QIcon specialKeys() {
    return fromSvg(QStringLiteral("<rect x='2' y='6' width='20' height='12' rx='2'/>"
                                  "<path d='M6 10h.01M10 10h.01M14 10h.01M18 10h.01M7 14h10'/>"));
}

QIcon quality() {
    return fromSvg(QStringLiteral("<path d='M4 20V14M10 20V10M16 20V6M22 20V2'/>"));
}

QIcon folder() {
    return fromSvg(QStringLiteral("<path d='M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 "
                                  "1-2-2z'/>"));
}

QIcon upload() { return fromSvg(QStringLiteral("<path d='M12 16V4M7 9l5-5 5 5M5 20h14'/>")); }

QIcon insect(bool filled) {
    const QString fill = filled ? QStringLiteral("#E0E0E0") : QStringLiteral("none");
    // The fill argument affects only the body ellipse; the head and legs are drawn the same either
    // way.
    return fromSvg(QStringLiteral("<ellipse cx='12' cy='14' rx='5' ry='6' fill='%1'/><circle cx='12' cy='6' r='2'/>"
                                  "<path d='M3 10l4 2M21 10l-4 2M3 18l4-2M21 18l-4-2'/>")
                       .arg(fill));
}

// The white hang-up shape sits on the end button, which the session page paints red.
QIcon hangUp() {
    return fromSvg(QStringLiteral("<path d='M2 14c5-5 15-5 20 0l-2 3-4-1v-3c-2.5-.8-5.5-.8-8 0v3l-4 1z' "
                                  "fill='#FFFFFF'/>"),
                   QStringLiteral("#FFFFFF"));
}

}  // namespace corvane::session_icons
