// The host's consent dialog and the controller's password dialog. Both are
// window-modal over `parent` and answered without blocking the event loop.
#pragma once

#include <QCoroTask>
#include <QDialog>
#include <optional>

#include "app/session/admission_ports.h"

class QCheckBox;
class QLineEdit;

namespace corvane {

// "Allow" / "Reject"; closing it without an answer counts as reject.
class ConsentDialog : public QDialog {
public:
    ConsentDialog(const QString& from, QWidget* parent);
    static QCoro::Task<bool> ask(QString from, QWidget* parent);
};

class PasswordDialog : public QDialog {
public:
    explicit PasswordDialog(QWidget* parent);
    PasswordAnswer answer() const;
    // None when cancelled.
    static QCoro::Task<std::optional<PasswordAnswer>> ask(QWidget* parent);

    QLineEdit* field() const { return field_; }
    QCheckBox* saveBox() const { return save_; }

private:
    QLineEdit* field_;
    QCheckBox* save_;
};

}  // namespace corvane
