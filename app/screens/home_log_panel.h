// The home screen's log panel: the log lines newest first in a dark,
// monospaced box, with copy and clear.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace corvane {

class HomeLogPanel : public QWidget {
    Q_OBJECT

public:
    explicit HomeLogPanel(QWidget* parent = nullptr);

    // Oldest first, as the state keeps them.
    void showLines(const QStringList& lines);
    void retranslate();
    // Newest first, as shown.
    QStringList shownLines() const;

    std::function<void()> onCopy;
    std::function<void()> onClear;

    static constexpr int kBoxHeight = 200;

private:
    QLabel* title_;
    QPushButton* copy_;
    QPushButton* clear_;
    QListWidget* box_;
};

}  // namespace corvane
