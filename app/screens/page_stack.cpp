/*
 * Stacks pages over the first one, shows and focuses each pushed page, and never removes the page
 * at index 0.
 */
#include "app/screens/page_stack.h"

namespace corvane {

void PageStack::push(QWidget* page) {
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus();
}

void PageStack::pop(QWidget* page) {
    if (page == nullptr || indexOf(page) <= 0) {
        return;
    }
    removeWidget(page);
    page->hide();
    page->deleteLater();
}

void PageStack::popToFirst() {
    while (count() > 1) {
        pop(widget(count() - 1));
    }
    setCurrentIndex(0);
}

}  // namespace corvane
