/*
 * Sets the whole application to the Fusion style with a dark palette built from window, base, text
 * and accent colors. Roles not set here keep the values of the default QPalette.
 */
#include "app/core/app_theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace corvane {

void applyDarkTheme(QApplication& app) {
    // The style is set first because changing the application style resets the palette; setting
    // the style afterwards would discard the dark colors.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    const QColor window(0x1e, 0x1f, 0x26);
    const QColor base(0x16, 0x17, 0x1d);
    const QColor text(0xe8, 0xea, 0xf0);
    const QColor accent(0x3d, 0x8b, 0xfd);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, QColor(0x2a, 0x2c, 0x36));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Highlight, accent);
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, accent);
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x73, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x73, 0x80));
    app.setPalette(dark);
}

}  // namespace corvane
