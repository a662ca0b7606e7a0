/*
 * Provides the host's consent prompt and the controller's password prompt. Each has a static `ask`
 * coroutine that creates the dialog, awaits its result with `answerOf` and schedules it for
 * deletion. `ask` turns that result into the caller's answer: a yes/no for consent, or an optional
 * `PasswordAnswer` for the password.
 */
#include "app/screens/admission_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/i18n.h"
#include "app/screens/dialog_await.h"
#include "app/screens/dialog_buttons.h"

namespace corvane {

ConsentDialog::ConsentDialog(const QString& from, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("consentDialog"));
    setWindowTitle(corvane::tr(QStringLiteral("conn_request_title")));
    setModal(true);
    // The requester's name is put into the translated body text as its `from` parameter.
    auto* text = new QLabel(
        corvane::tr(QStringLiteral("conn_request_body"), {{QStringLiteral("from"), from}}), this);
    text->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* reject = buttons->addButton(corvane::tr(QStringLiteral("reject")),
                                             QDialogButtonBox::RejectRole);
    QPushButton* allow = buttons->addButton(corvane::tr(QStringLiteral("allow")),
                                            QDialogButtonBox::AcceptRole);
    reject->setObjectName(QStringLiteral("reject"));
    allow->setObjectName(QStringLiteral("allow"));
    allow->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

// An empty result compares unequal to `QDialog::Accepted`, so a dialog closed without an answer
// counts as a rejection.
QCoro::Task<bool> ConsentDialog::ask(QString from, QWidget* parent) {
    QPointer<ConsentDialog> dialog = new ConsentDialog(from, parent);
    const std::optional<int> result = co_await answerOf(dialog);
    if (dialog) {
        dialog->deleteLater();
    }
    co_return result == QDialog::Accepted;
}

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("passwordDialog"));
    setWindowTitle(corvane::tr(QStringLiteral("pw_title")));
    setModal(true);
    auto* label = new QLabel(corvane::tr(QStringLiteral("pw_field")), this);
    field_ = new QLineEdit(this);
    field_->setEchoMode(QLineEdit::Password);
    // The bullet the user sees instead of each character.
    field_->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    auto* hint = new QLabel(corvane::tr(QStringLiteral("pw_empty_hint")), this);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setStyleSheet(QStringLiteral("color: #8a90a0; font-size: 11px;"));
    save_ = new QCheckBox(corvane::tr(QStringLiteral("pw_save")), this);
    // The confirm button comes from `cancelAndConfirm` and is labelled with the `connect` text.
    // Return in the field accepts the dialog directly.
    const ConfirmButtons buttons = cancelAndConfirm(this, QStringLiteral("connect"));
    buttons.confirm->setDefault(true);
    connect(field_, &QLineEdit::returnPressed, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(field_);
    layout->addWidget(hint);
    layout->addWidget(save_);
    layout->addWidget(buttons.box);
    setMinimumWidth(360);
    field_->setFocus();
}

// An empty field gives the first flag set, no text and no save request, even when the save box is
// ticked. Any typed text, spaces included, is returned with the box's state.
PasswordAnswer PasswordDialog::answer() const {
    const QString typed = field_->text();
    if (typed.isEmpty()) {
        return PasswordAnswer{true, QString(), false};
    }
    return PasswordAnswer{false, typed, save_->isChecked()};
}

// If the dialog object is gone, the answer can no longer be read, so the result is none.
// `deleteLater` only deletes once control is back in the event loop, so `answer()` below still
// reads a live dialog.
QCoro::Task<std::optional<PasswordAnswer>> PasswordDialog::ask(QWidget* parent) {
    QPointer<PasswordDialog> dialog = new PasswordDialog(parent);
    const std::optional<int> result = co_await answerOf(dialog);
    if (!dialog) {
        co_return std::nullopt;
    }
    dialog->deleteLater();
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return dialog->answer();
}

}  // namespace corvane
