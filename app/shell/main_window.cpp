/*
 * Sets the window's title and starting size. When prevent-close is on, close clicks become
 * closeRequested. Window-state changes become minimized, restored or maximized signals, at most
 * one per change.
 */
#include "app/shell/main_window.h"

#include <QCloseEvent>
#include <QWindowStateChangeEvent>

namespace corvane {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Corvane"));
    resize(kSize);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!preventClose_) {
        QMainWindow::closeEvent(event);
        return;
    }
    // Ignoring the event keeps the window open; whoever receives closeRequested decides what
    // follows.
    event->ignore();
    emit closeRequested();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const bool wasMinimized = before.testFlag(Qt::WindowMinimized);
    const bool isMinimized = windowState().testFlag(Qt::WindowMinimized);
    // Leaving maximised is no event of ours; leaving minimised is a restore.
    if (isMinimized && !wasMinimized) {
        emit minimized();
    } else if (wasMinimized && !isMinimized) {
        emit restored();
    } else if (windowState().testFlag(Qt::WindowMaximized) &&
               !before.testFlag(Qt::WindowMaximized)) {
        // Only entering the maximised state emits here; going from minimised straight to maximised
        // was already reported above as restored.
        emit maximized();
    }
}

}  // namespace corvane
