/*
 * Builds the close dialog and records the user's answer. The tray and close buttons go through
 * _choose, which may save the choice before accepting. Cancel or dismissing the dialog rejects it
 * and leaves choice_ empty.
 */
#include "app/shell/close_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/app_settings.h"
#include "app/core/i18n.h"

namespace corvane {

CloseDialog::CloseDialog(AppSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setModal(true);
    setWindowTitle(corvane::tr("close_title"));
    auto* title = new QLabel(corvane::tr("close_title"), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    auto* body = new QLabel(corvane::tr("close_body"), this);
    body->setWordWrap(true);
    dontAsk_ = new QCheckBox(corvane::tr("dont_ask"), this);

    cancel_ = new QPushButton(corvane::tr("cancel"), this);
    tray_ = new QPushButton(corvane::tr("minimize_tray"), this);
    close_ = new QPushButton(corvane::tr("close"), this);
    // Enter activates Exit.
    close_->setDefault(true);  // the emphasised action

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(tray_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(body);
    layout->addWidget(dontAsk_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(tray_, &QPushButton::clicked, this, [this] { _choose(CloseChoice::Tray); });
    connect(close_, &QPushButton::clicked, this, [this] { _choose(CloseChoice::Exit); });
}

void CloseDialog::_choose(CloseChoice choice) {
    // A ticked box turns asking off and stores whether closing means hiding to the tray, saving at
    // once. Cancel does not pass through here, so a ticked box then changes nothing.
    if (dontAsk_->isChecked()) {
        settings_.askOnClose.set(false);
        settings_.closeToTray.set(choice == CloseChoice::Tray);
        settings_.save();
    }
    // Set before accept(), so choice() already holds it when exec() returns to the caller.
    choice_ = choice;
    accept();
}

}  // namespace corvane
