// The buttons the application's small dialogs end with, and the question
// whose answer cannot be undone. UI thread only.
#pragma once

#include <QDialog>

class QDialogButtonBox;
class QPushButton;

namespace corvane {

struct ConfirmButtons {
    QDialogButtonBox* box;
    QPushButton* confirm;  // object name "confirm"
};

// "cancel" rejects the dialog, the button named by confirmKey accepts it.
ConfirmButtons cancelAndConfirm(QDialog* dialog, const QString& confirmKey);

// The question and a red confirming button, for a step that cannot be undone.
class DestructiveQuestion : public QDialog {
protected:
    DestructiveQuestion(const QString& question, const QString& confirmKey, QWidget* parent);
    QPushButton* confirmButton() const { return confirm_; }

private:
    QPushButton* confirm_;
};

}  // namespace corvane
