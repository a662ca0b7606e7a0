/*
 * Builds the cancel-and-confirm button row shared by small dialogs, and a base dialog that puts a
 * word-wrapped question above that row with its confirming button restyled. The box is parented to
 * the dialog, so Qt's ownership deletes it and its buttons along with the dialog.
 */
#include "app/screens/dialog_buttons.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/i18n.h"

namespace corvane {

ConfirmButtons cancelAndConfirm(QDialog* dialog, const QString& confirmKey) {
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(corvane::tr(QStringLiteral("cancel")), QDialogButtonBox::RejectRole);
    QPushButton* confirm = buttons->addButton(corvane::tr(confirmKey), QDialogButtonBox::AcceptRole);
    // The fixed object name lets style sheets and name lookups find the confirming button whatever
    // its translated text.
    confirm->setObjectName(QStringLiteral("confirm"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return {buttons, confirm};
}

DestructiveQuestion::DestructiveQuestion(const QString& question, const QString& confirmKey, QWidget* parent)
    : QDialog(parent) {
    auto* text = new QLabel(question, this);
    text->setWordWrap(true);
    const ConfirmButtons buttons = cancelAndConfirm(this, confirmKey);
    // Kept so subclasses can reach the button through confirmButton().
    confirm_ = buttons.confirm;
    confirm_->setStyleSheet(QStringLiteral("background: #b91c1c; color: white;"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(buttons.box);
}

}  // namespace corvane
