/*
 * Builds each home-screen icon from a short SVG body through iconFromSvg, passing a colour, a
 * width of 1.8 and a fill. Most icons use the default ink colour with no fill. A few pass their
 * own colour, and person and log switch to a filled form on request. Each call builds a new QIcon.
 */
#include "app/screens/home_icons.h"

#include "app/screens/svg_icon.h"

namespace corvane::home_icons {

namespace {

const QString kInk = QStringLiteral("#DCE3F0");

// With no extra arguments, the shape is outlined in kInk and left unfilled.
QIcon fromSvg(const QString& body, const QString& fill = QStringLiteral("none"),
              const QString& colour = kInk) {
    return iconFromSvg(body, {colour, 1.8, fill});
}

}  // namespace

QIcon person(bool filled) {
    // When filled, the same shape is filled with the ink colour instead of being left as an
    // outline.
    return fromSvg(QStringLiteral("<circle cx='12' cy='8' r='4'/><path d='M4 21c0-4 4-6 8-6s8 2 8 6z'/>"),
                   filled ? kInk : QStringLiteral("none"));
}

QIcon about() {
    return fromSvg(QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M12 11v6M12 7.5v.5'/>"));
}

QIcon settings() {
    return fromSvg(QStringLiteral(
        "<circle cx='12' cy='12' r='3'/><path d='M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1"
        "M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1'/>"));
}

QIcon log(bool filled) {
    // The %1 stroke colours the text lines. When the rectangle is filled, the lines use a dark
    // colour so they stay visible against the fill.
    return fromSvg(QStringLiteral("<rect x='4' y='3' width='16' height='18' rx='2'/>"
                                  "<path d='M8 8h8M8 12h8M8 16h5' stroke='%1'/>")
                       .arg(filled ? QStringLiteral("#1E1F26") : kInk),
                   filled ? kInk : QStringLiteral("none"));
}

QIcon copy() {
    return fromSvg(QStringLiteral("<rect x='8' y='8' width='12' height='12' rx='2'/>"
                                  "<path d='M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3'/>"));
}

QIcon screenShare() {
    // This icon and the ones below that pass a third argument use their own colour instead of
    // kInk.
    return fromSvg(QStringLiteral("<rect x='3' y='4' width='18' height='12' rx='2'/>"
                                  "<path d='M8 20h8M12 16v4M9 10l3-3 3 3M12 7v6'/>"),
                   QStringLiteral("none"), QStringLiteral("#4ADE80"));
}

QIcon monitor() {
    return fromSvg(QStringLiteral("<rect x='3' y='4' width='18' height='12' rx='2'/><path d='M8 20h8M12 16v4'/>"));
}

QIcon enter() {
    return fromSvg(QStringLiteral("<path d='M14 4h5a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1h-5M4 12h11M11 8l4 4-4 4'/>"),
                   QStringLiteral("none"), QStringLiteral("#FFFFFF"));
}

QIcon computer() {
    return fromSvg(QStringLiteral("<rect x='4' y='4' width='16' height='11' rx='1.5'/><path d='M2 19h20'/>"));
}

QIcon add() { return fromSvg(QStringLiteral("<path d='M12 5v14M5 12h14'/>")); }

QIcon remove() {
    // The red colour here is shared with end().
    return fromSvg(QStringLiteral("<path d='M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3'/>"),
                   QStringLiteral("none"), QStringLiteral("#F87171"));
}

QIcon update() {
    return fromSvg(QStringLiteral("<path d='M20 12a8 8 0 1 1-2.3-5.7M20 4v5h-5'/>"),
                   QStringLiteral("none"), QStringLiteral("#60A5FA"));
}

QIcon download() {
    return fromSvg(QStringLiteral("<path d='M12 4v11M7 10l5 5 5-5M5 20h14'/>"),
                   QStringLiteral("none"), QStringLiteral("#FFFFFF"));
}

// cross() and end() draw the same shape and differ only in colour.
QIcon cross() { return fromSvg(QStringLiteral("<path d='M6 6l12 12M18 6L6 18'/>")); }

QIcon file() {
    return fromSvg(QStringLiteral("<path d='M14 3H6a1 1 0 0 0-1 1v16a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V8z"
                                  "M14 3v5h5'/>"));
}

QIcon end() {
    // This is the same X as cross(), drawn in the red used by remove().
    return fromSvg(QStringLiteral("<path d='M6 6l12 12M18 6L6 18'/>"), QStringLiteral("none"),
                   QStringLiteral("#F87171"));
}

}  // namespace corvane::home_icons
