/*
 * Builds the home screen's dialogs. AddHostDialog takes a name and a digits-and-spaces id, and
 * returns both trimmed. RemoveHostDialog fills its question with the entry's name and id.
 * AboutDialog shows the version and an optional build time, and exposes its check-for-updates
 * button to the caller. UpdateProgressDialog shows a fraction on a thousand-step bar and as a
 * whole percent.
 */
#include "app/screens/home_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/core/i18n.h"
#include "app/directory/app_version.h"
#include "app/screens/dialog_buttons.h"

namespace corvane {

AddHostDialog::AddHostDialog(const QString& presetId, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("addHostDialog"));
    setWindowTitle(corvane::tr(QStringLiteral("add_pc_title")));
    name_ = new QLineEdit(this);
    id_ = new QLineEdit(presetId, this);
    id_->setInputMethodHints(Qt::ImhDigitsOnly);
    // The validator accepts only digits and spaces, so pasted letters are refused.
    id_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]*")), id_));
    auto* form = new QFormLayout;
    form->addRow(corvane::tr(QStringLiteral("name")), name_);
    form->addRow(corvane::tr(QStringLiteral("id")), id_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    const ConfirmButtons buttons = cancelAndConfirm(this, QStringLiteral("add"));
    // Enter confirms the add.
    buttons.confirm->setDefault(true);
    layout->addWidget(buttons.box);
    setMinimumWidth(360);
}

// Trimming drops outer spaces only; spaces inside the id are kept.
QString AddHostDialog::name() const { return name_->text().trimmed(); }

QString AddHostDialog::id() const { return id_->text().trimmed(); }

RemoveHostDialog::RemoveHostDialog(const QString& name, const QString& id, QWidget* parent)
    : DestructiveQuestion(corvane::tr(QStringLiteral("delete_pc_q"),
                                      {{QStringLiteral("name"), name}, {QStringLiteral("id"), id}}),
                          QStringLiteral("delete"), parent) {
    setObjectName(QStringLiteral("removeHostDialog"));
    setWindowTitle(corvane::tr(QStringLiteral("delete_pc_title")));
    // Pressing Enter confirms the delete.
    confirmButton()->setDefault(true);
    setMinimumWidth(360);
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("Corvane"));
    auto* version = new QLabel(corvane::tr(QStringLiteral("about_version"),
                                           {{QStringLiteral("ver"), QLatin1String(kVersionLabel)}}),
                               this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(version);
    // The build-time row is added only when the label is non-empty.
    if (const QString built = buildTimeLabel(); !built.isEmpty()) {
        auto* time = new QLabel(built, this);
        time->setStyleSheet(QStringLiteral("color: #8a90a0; font-size: 11px;"));
        layout->addWidget(time);
    }
    auto* description = new QLabel(corvane::tr(QStringLiteral("about_desc")), this);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    layout->addSpacing(8);
    layout->addWidget(description);
    auto* buttons = new QDialogButtonBox(this);
    // With the action role, clicking this button neither accepts nor closes the dialog; the caller
    // reacts to it through checkButton().
    check_ = buttons->addButton(corvane::tr(QStringLiteral("check_updates")),
                                QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    // Only the OK button, with its accept role, triggers accepted and closes the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

UpdateProgressDialog::UpdateProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(corvane::tr(QStringLiteral("update_title")));
    setModal(true);
    // No close button is shown, so the user cannot dismiss the dialog from the title bar.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    percent_ = new QLabel(QStringLiteral("0%"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar_);
    layout->addWidget(percent_);
    setMinimumWidth(340);
}

void UpdateProgressDialog::setProgress(double fraction) {
    // Out-of-range input is clamped, so 1.3 shows as full and 100%.
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    // Truncation rather than rounding: 0.4567 gives a bar value of 456.
    bar_->setValue(static_cast<int>(clamped * 1000));
    // The same 0.4567 shows as 45%.
    percent_->setText(QString::number(static_cast<int>(clamped * 100)) + QLatin1Char('%'));
}

}  // namespace corvane
