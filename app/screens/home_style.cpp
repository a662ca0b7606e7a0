/*
 * Returns one style sheet for the home screen that picks widgets by object name (#homePage,
 * #connectButton, …) and by the dynamic properties session, outlined and small, all in the dark
 * palette. A widget gets these rules only if it carries the matching name or property. Qt matches
 * property selectors when a widget is polished, so changing such a property afterwards needs a
 * re-polish to take effect.
 */
#include "app/screens/home_style.h"

namespace corvane::home_style {

QString sheet() {
    return QStringLiteral(R"(
#homePage { background: #14161c; }
#body, #column { background: transparent; }
QScrollArea#bodyScroll { background: transparent; }
#appTitle { font-size: 18px; font-weight: 700; color: #f4f6fb; letter-spacing: 1px; }
#titleBar QToolButton { border-radius: 8px; padding: 6px; }
#titleBar QToolButton:hover { background: rgba(255,255,255,0.08); }
#statusText { color: #b9c0d0; }
QFrame#card, QFrame[session="true"], QFrame#bookCard, QFrame#updateBanner {
    background: #1d2029; border: 1px solid #2b3040; border-radius: 14px; }
QFrame#bookCard:hover { border-color: #3d8bfd; }
QFrame#hostCard { border-color: #1f6f46; }
QFrame#controllerCard { border-color: #2f5fa8; }
#cardLabel { color: #8d95a8; font-size: 12px; text-transform: uppercase; }
#bigValue, #bigPassword { font-size: 30px; font-weight: 600; color: #f4f6fb; letter-spacing: 4px; }
#sectionTitle { font-size: 14px; font-weight: 600; color: #dfe4ee; }
#dimText, #cardSubtitle { color: #8d95a8; }
#cardTitle { font-weight: 600; color: #eef1f7; }
QLineEdit#peerField { background: #181a22; border: 1px solid #343a4c; border-radius: 10px;
    padding: 10px 12px; font-size: 16px; color: #f4f6fb; }
QLineEdit#peerField:focus { border-color: #3d8bfd; }
QPushButton#connectButton { min-height: 42px; border: none; border-radius: 10px;
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3d8bfd, stop:1 #6b5cff); }
QPushButton#connectButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,
    stop:0 #5a9cff, stop:1 #7d70ff); }
QPushButton#connectButton:disabled { background: #2a3050; }
#connectText { color: white; font-size: 14px; font-weight: 600; }
QPushButton[outlined="true"] { background: transparent; border: 1px solid #3b4256;
    border-radius: 8px; padding: 5px 12px; }
QPushButton[outlined="true"]:hover { border-color: #6b7490; }
QPushButton[small="true"] { padding: 3px 10px; border-radius: 6px; font-size: 12px; }
QListWidget#logBox { background: #0c0d11; border: 1px solid #262a36; border-radius: 8px;
    color: #b7f7c8; }
#footer { background: #121318; border-top: 1px solid #1f2330; }
#versionLabel { color: #6f778a; font-size: 11px; }
#buildTimeLabel { color: #545b6c; font-size: 10px; }
QPushButton#updateButton { background: #3d8bfd; color: white; border: none; border-radius: 8px;
    padding: 6px 10px; }
)");
}

}  // namespace corvane::home_style
