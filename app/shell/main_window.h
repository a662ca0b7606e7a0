// The application's single window. With prevent-close on, the close button
// only raises closeRequested(); what happens next is the root object's call.
#pragma once

#include <QMainWindow>

namespace corvane {

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    void setPreventClose(bool on) { preventClose_ = on; }
    bool preventClose() const { return preventClose_; }

    static constexpr QSize kSize{1100, 760};

signals:
    void closeRequested();
    void minimized();
    void restored();
    void maximized();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool preventClose_ = false;
};

}  // namespace corvane
