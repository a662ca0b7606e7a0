/*
 * Runs a sign-in or registration form and hands e-mail and password to the `submit` coroutine
 * given by the caller. The confirm button and Return in the password field both start `_submit`.
 * The dialog closes with `accept` when the callback reports no error, and otherwise stays open
 * showing the text for the returned error code.
 */
#include "app/screens/account_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/i18n.h"

namespace corvane {

AccountDialog::AccountDialog(Mode mode, const QString& presetEmail, Submit submit, QWidget* parent)
    : QDialog(parent), submit_(std::move(submit)) {
    const bool registration = mode == Mode::registration;
    setObjectName(QStringLiteral("accountDialog"));
    // The mode picks the window title and the confirm button's label. Cancel rejects in both
    // modes.
    setWindowTitle(corvane::tr(registration ? QStringLiteral("register") : QStringLiteral("login")));
    email_ = new QLineEdit(presetEmail, this);
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    password_->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("accountError"));
    error_->setStyleSheet(QStringLiteral("color: #f87171;"));
    error_->setWordWrap(true);
    error_->hide();
    auto* form = new QFormLayout;
    form->addRow(corvane::tr(QStringLiteral("email")), email_);
    form->addRow(corvane::tr(QStringLiteral("password")), password_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(corvane::tr(QStringLiteral("cancel")), QDialogButtonBox::RejectRole);
    confirm_ = buttons->addButton(
        corvane::tr(registration ? QStringLiteral("register_do") : QStringLiteral("login")),
        QDialogButtonBox::ActionRole);
    confirm_->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, [this] { static_cast<void>(_submit()); });
    // Return in the e-mail field only moves focus to the password field. Return in the password
    // field submits, just as the confirm button does.
    connect(email_, &QLineEdit::returnPressed, password_, qOverload<>(&QWidget::setFocus));
    connect(password_, &QLineEdit::returnPressed, this, [this] { static_cast<void>(_submit()); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(error_);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

// Linear lookup of the error code in a fixed table. For example, "weak" shows the `auth_weak`
// text, and any code not in the table, including an empty one, shows the generic `auth_error`
// text.
QString AccountDialog::errorText(const QString& code) {
    static const QList<QPair<QString, QString>> keys = {
        {QStringLiteral("bad_creds"), QStringLiteral("auth_bad_creds")},
        {QStringLiteral("not_verified"), QStringLiteral("auth_not_verified")},
        {QStringLiteral("taken"), QStringLiteral("auth_taken")},
        {QStringLiteral("weak"), QStringLiteral("auth_weak")},
        {QStringLiteral("bad_email"), QStringLiteral("auth_bad_email")},
        {QStringLiteral("network"), QStringLiteral("auth_network")},
    };
    for (const auto& [known, key] : keys) {
        if (code == known) {
            return corvane::tr(key);
        }
    }
    return corvane::tr(QStringLiteral("auth_error"));
}

// The confirm button stays disabled while the callback runs, so a second click cannot start a
// parallel submit. The e-mail is trimmed but the password is passed exactly as typed.
QCoro::Task<> AccountDialog::_submit() {
    QPointer<AccountDialog> self(this);
    confirm_->setEnabled(false);
    const std::optional<QString> error = co_await submit_(email_->text().trimmed(), password_->text());
    // The dialog may have been deleted or closed while the callback ran. In that case nothing
    // further is touched.
    if (!self || !isVisible()) {
        co_return;
    }
    confirm_->setEnabled(true);
    if (!error) {
        accept();
        co_return;
    }
    error_->setText(errorText(*error));
    error_->show();
}

}  // namespace corvane
