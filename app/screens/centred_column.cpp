/*
 * Wraps a page's column in a centring widget, with a stretch on each side, inside a frameless
 * scroll area that resizes that widget to the area's own width.
 */
#include "app/screens/centred_column.h"

#include <QHBoxLayout>
#include <QScrollArea>

namespace corvane {

QScrollArea* centredColumn(QWidget* column, const QString& bodyName, const QString& scrollName, QWidget* parent) {
    auto* centring = new QWidget;
    centring->setObjectName(bodyName);
    auto* centringLayout = new QHBoxLayout(centring);
    centringLayout->addStretch(1);
    // The stretch factors are 1, 100 and 1, so spare width is shared about 100:2 and the side
    // margins stay narrow.
    centringLayout->addWidget(column, 100);
    centringLayout->addStretch(1);
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(scrollName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(centring);
    return scroll;
}

}  // namespace corvane
