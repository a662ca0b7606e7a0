// The file manager's banner over the panes while the session transfers a
// file: its label, percent, speed and bar, and the button that cancels the
// queue. Hidden while nothing is transferred. UI thread only.
#pragma once

#include "app/core/observable.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace corvane {

class RtcSession;

class TransferBanner : public QWidget {
    Q_OBJECT
public:
    TransferBanner(RtcSession& session, QWidget* parent);

signals:
    void cancelRequested();

private:
    void _render();

    QPointer<RtcSession> session_;
    QLabel* label_;
    QLabel* percent_;
    QLabel* speed_;
    QProgressBar* bar_;
    Subscription labelWatch_;
    Subscription progressWatch_;
    Subscription speedWatch_;
};

}  // namespace corvane
