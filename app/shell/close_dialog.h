// "Close Corvane?": hide to the tray, exit, or cancel; with a tick box that
// makes the choice permanent (it changes the settings only when one of the
// two actions closes the dialog).
#pragma once

#include <QDialog>
#include <optional>

class QCheckBox;
class QPushButton;

namespace corvane {

class AppSettings;

enum class CloseChoice { Tray, Exit };

class CloseDialog : public QDialog {
public:
    CloseDialog(AppSettings& settings, QWidget* parent);

    // None when cancelled or dismissed.
    std::optional<CloseChoice> choice() const { return choice_; }

    QCheckBox* dontAskBox() const { return dontAsk_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* trayButton() const { return tray_; }
    QPushButton* closeButton() const { return close_; }

private:
    void _choose(CloseChoice choice);

    AppSettings& settings_;
    QCheckBox* dontAsk_;
    QPushButton* cancel_;
    QPushButton* tray_;
    QPushButton* close_;
    std::optional<CloseChoice> choice_;
};

}  // namespace corvane
