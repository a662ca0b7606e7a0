// Sign-in or registration: e-mail and password, the account server's error
// shown by its code, closed on success.
#pragma once

#include <QCoroTask>
#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class AccountDialog : public QDialog {
public:
    enum class Mode { login, registration };
    // None on success, else the error code.
    using Submit = std::function<QCoro::Task<std::optional<QString>>(QString email, QString password)>;

    AccountDialog(Mode mode, const QString& presetEmail, Submit submit, QWidget* parent);

    // The text shown for an error code of the account server.
    static QString errorText(const QString& code);

    QLineEdit* emailField() const { return email_; }
    QLineEdit* passwordField() const { return password_; }
    QLabel* errorLabel() const { return error_; }

private:
    QCoro::Task<> _submit();

    Submit submit_;
    QLineEdit* email_;
    QLineEdit* password_;
    QLabel* error_;
    QPushButton* confirm_;
};

}  // namespace corvane
