// The home screen's small dialogs: adding and removing an address-book
// entry, "about" and the progress of an update run.
#pragma once

#include <QDialog>

#include "app/screens/dialog_buttons.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace corvane {

class AddHostDialog : public QDialog {
public:
    AddHostDialog(const QString& presetId, QWidget* parent);
    QString name() const;
    QString id() const;

private:
    QLineEdit* name_;
    QLineEdit* id_;
};

// The question and the red "delete" button.
class RemoveHostDialog : public DestructiveQuestion {
public:
    RemoveHostDialog(const QString& name, const QString& id, QWidget* parent);
};

class AboutDialog : public QDialog {
public:
    explicit AboutDialog(QWidget* parent);
    QPushButton* checkButton() const { return check_; }

private:
    QPushButton* check_;
};

// Modal and not dismissable: it closes when the run ends.
class UpdateProgressDialog : public QDialog {
public:
    explicit UpdateProgressDialog(QWidget* parent);
    void setProgress(double fraction);

protected:
    void reject() override {}

private:
    QProgressBar* bar_;
    QLabel* percent_;
};

}  // namespace corvane
