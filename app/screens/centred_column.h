// A page's column of content centred across the page (a narrow stretch on
// either side) in a frameless scroll area that gives it the page's width.
// UI thread only.
#pragma once

class QScrollArea;
class QString;
class QWidget;

namespace corvane {

// The widget around the column is named `bodyName`, the scroll area
// `scrollName` (the style sheets and the tests find them by these names).
QScrollArea* centredColumn(QWidget* column, const QString& bodyName, const QString& scrollName, QWidget* parent);

}  // namespace corvane
