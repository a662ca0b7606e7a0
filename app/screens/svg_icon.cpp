/*
 * Wraps an SVG fragment in a 24-unit root that carries the stroke settings and rasterises it once
 * onto a transparent 48×48 pixmap, so each grid unit becomes two pixels.
 */
#include "app/screens/svg_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace corvane {

QIcon iconFromSvg(const QString& body, const SvgStroke& stroke) {
    const QString svg =
        QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='%1' "
                       "stroke='%2' stroke-width='%3' stroke-linecap='round' "
                       "stroke-linejoin='round'>%4</svg>")
            .arg(stroke.fill, stroke.colour, QString::number(stroke.width), body);
    QSvgRenderer renderer(svg.toUtf8());
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return QIcon(pixmap);
}

}  // namespace corvane
