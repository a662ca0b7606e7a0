// A cheap blur for the decorative layers: three box passes approximate a
// Gaussian of the given sigma. Used once per cached layer, never per frame.
#pragma once

#include <QImage>

namespace corvane {

// The image converted to premultiplied ARGB and blurred.
QImage softBlur(const QImage& image, double sigma);

}  // namespace corvane
