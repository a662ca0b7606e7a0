// The settings screen (`SettingsPage`): every persisted setting of
// AppSettings as a row that shows its current value and writes it at once,
// plus resetting this installation's ID and sending feedback. It keeps no
// state of its own besides the text of the access-password field.
// UI thread only.
#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/core/observable.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class AppSettings;
class Notice;
class SectionTitle;
class SettingsRow;
class ToggleSwitch;

// What the screen is given by whoever opens it; fixed for its life.
struct SettingsActions {
    // The home screen's _resetId: clears the stored ID and registers anew.
    std::function<QCoro::Task<>()> resetId;
    // The account service's sendFeedback: true when the server took it.
    std::function<QCoro::Task<bool>(QString kind, QString message)> sendFeedback;
    // The names of the monitors (the home screen asks CorvaneVideo); left
    // unset there are none, and so no monitor row.
    std::function<QCoro::Task<QStringList>()> monitors = noMonitors;

    static QCoro::Task<QStringList> noMonitors();
};

class SettingsPage : public QWidget {
    Q_OBJECT

public:
    SettingsPage(AppSettings& settings, SettingsActions actions, QWidget* parent = nullptr);

    // The frame rates offered; a stored value outside them is shown limited
    // to 5..30 as an entry of its own until the user picks another.
    static constexpr int kFrameRates[] = {10, 15, 20, 25, 30};
    static constexpr int kMinFrameRate = 5;
    static constexpr int kMaxFrameRate = 30;

    // The monitor row exists only with two monitors or more.
    SettingsRow* monitorRow() const { return monitorRow_; }

signals:
    // The back button or Escape: whoever pushed the screen closes it.
    void closeRequested();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _buildTitleBar();
    SettingsRow* _row(const QIcon& icon, const QString& titleKey, const QString& subKey,
                      QWidget* control);
    void _section(const QString& key);
    QComboBox* _comboBox(const QString& name);
    ToggleSwitch* _switch(const QString& name, Observable<bool>& setting);
    // Sets a value of a drop-down or switch: the screen redraws, the save
    // is not awaited.
    template <typename T>
    void _apply(Observable<T>& setting, T value);
    QCoro::Task<> _setAutostart(bool value);
    QCoro::Task<> _resetId();
    QCoro::Task<> _feedback();
    QCoro::Task<> _fetchMonitors();
    void _showMonitors(const QStringList& names);
    void _fillFrameRates();
    void _redraw();
    void _retranslate();

    AppSettings& settings_;
    SettingsActions actions_;
    QStringList monitors_;
    int monitorFetch_ = 0;

    QVBoxLayout* list_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* back_ = nullptr;
    QComboBox* language_ = nullptr;
    QComboBox* frameRate_ = nullptr;
    QComboBox* monitor_ = nullptr;
    SettingsRow* monitorRow_ = nullptr;
    QLineEdit* password_ = nullptr;
    QComboBox* engine_ = nullptr;
    QComboBox* codec_ = nullptr;
    ToggleSwitch* autostart_ = nullptr;
    QPushButton* reset_ = nullptr;
    Notice* notice_ = nullptr;
    // Each switch with the setting it shows.
    std::vector<std::pair<ToggleSwitch*, Observable<bool>*>> switches_;
    std::vector<SettingsRow*> rows_;
    std::vector<SectionTitle*> sections_;
};

}  // namespace corvane
