// The settings screen's two dialogs: confirming a reset of this
// installation's ID, and writing a bug report or an idea.
#pragma once

#include <QDialog>

#include "app/screens/dialog_buttons.h"

class QComboBox;
class QPlainTextEdit;

namespace corvane {

// The question and the red "reset" button.
class ResetIdDialog : public DestructiveQuestion {
public:
    explicit ResetIdDialog(QWidget* parent);
};

class FeedbackDialog : public QDialog {
public:
    explicit FeedbackDialog(QWidget* parent);
    // "bug" or "idea".
    QString kind() const;
    QString message() const;
    QComboBox* kindBox() const { return kind_; }
    QPlainTextEdit* messageField() const { return message_; }

private:
    QComboBox* kind_;
    QPlainTextEdit* message_;
};

}  // namespace corvane
