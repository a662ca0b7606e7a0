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
    event->ignore();
    emit closeRequested();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const Qt::WindowStates now = windowState();
    if ((now & Qt::WindowMinimized) && !(before & Qt::WindowMinimized)) {
        emit minimized();
    } else if ((now & Qt::WindowMaximized) && !(before & Qt::WindowMaximized)) {
        emit maximized();
    } else if (!(now & (Qt::WindowMinimized | Qt::WindowMaximized)) &&
               (before & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        emit restored();
    }
}

}  // namespace corvane
