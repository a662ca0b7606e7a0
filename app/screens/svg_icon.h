// Line icons drawn from SVG markup on a 24×24 grid, rendered once at 48 px so
// that they stay sharp on high-density screens.
#pragma once

#include <QIcon>
#include <QString>

namespace corvane {

struct SvgStroke {
    QString colour;
    double width = 2;
    QString fill = QStringLiteral("none");
};

QIcon iconFromSvg(const QString& body, const SvgStroke& stroke);

}  // namespace corvane
