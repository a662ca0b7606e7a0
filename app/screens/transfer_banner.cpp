/*
 * Shows the session's current file transfer as a banner. The constructor builds the label,
 * percent, speed, cancel button and bar, then subscribes _render to the session's three transfer
 * observables, so a change to any of them redraws the whole banner. The cancel button only
 * re-emits cancelRequested; the owner decides what cancelling does.
 */
#include "app/screens/transfer_banner.h"

#include "app/core/i18n.h"
#include "app/screens/file_manager_model.h"
#include "app/session/rtc_session.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

TransferBanner::TransferBanner(RtcSession& session, QWidget* parent) : QWidget(parent), session_(&session) {
    setObjectName(QStringLiteral("transferBanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    auto* row = new QHBoxLayout;
    label_ = new QLabel(this);
    label_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    percent_ = new QLabel(this);
    speed_ = new QLabel(this);
    auto* cancel =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), corvane::tr(QStringLiteral("cancel")), this);
    cancel->setObjectName(QStringLiteral("cancelTransferButton"));
    connect(cancel, &QPushButton::clicked, this, &TransferBanner::cancelRequested);
    row->addWidget(label_, 1);
    row->addWidget(percent_);
    row->addWidget(speed_);
    row->addWidget(cancel);
    column->addLayout(row);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(10);
    column->addWidget(bar_);

    // Each subscriber holds a QPointer, so a notification that arrives after the banner is
    // destroyed calls nothing.
    QPointer<TransferBanner> self(this);
    const auto render = [self](const auto&) {
        if (self) {
            self->_render();
        }
    };
    labelWatch_ = session.transferLabel().subscribe(render);
    progressWatch_ = session.transferProgress().subscribe(render);
    speedWatch_ = session.transferSpeed().subscribe(render);
    // A first direct call shows or hides the banner for the state at construction instead of
    // waiting for a change.
    _render();
}

void TransferBanner::_render() {
    // session_ is a QPointer, so the banner also hides once the session object is destroyed, not
    // only while there is no transfer label.
    if (!session_ || !session_->transferLabel().get()) {
        hide();
        return;
    }
    const std::optional<double> progress = session_->transferProgress().get();
    label_->setText(*session_->transferLabel().get());
    // An unknown progress reads as 0%; a progress of 0.4567 rounds to 46%.
    percent_->setText(QString::number(std::lround(progress.value_or(0) * 100)) + QLatin1Char('%'));
    speed_->setText(file_manager::fmtSpeed(session_->transferSpeed().get()));
    if (progress) {
        // A range of 0..1000 moves the bar in tenths of a percent: 0.4567 becomes 457.
        bar_->setRange(0, 1000);
        bar_->setValue(static_cast<int>(std::lround(*progress * 1000)));
    } else {
        // An empty range makes QProgressBar show a busy indicator while the progress is unknown.
        bar_->setRange(0, 0);
    }
    show();
}

}  // namespace corvane
