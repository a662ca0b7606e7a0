// The main window's navigation stack: the home screen at the bottom, pages
// pushed over it (the session screen). Pages are owned by the stack.
#pragma once

#include <QStackedWidget>

namespace corvane {

class PageStack : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;

    void push(QWidget* page);
    // Removes and deletes the page (later: it may be calling us).
    void pop(QWidget* page);
    // Back to the first page.
    void popToFirst();
};

}  // namespace corvane
