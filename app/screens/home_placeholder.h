// The first screen until the real home screen arrives: this installation's
// session password and the log panel. It owns the home log sink while it lives.
#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;

namespace corvane {

class AppSettings;

class HomePlaceholder : public QWidget {
public:
    explicit HomePlaceholder(AppSettings& settings, QWidget* parent = nullptr);
    ~HomePlaceholder() override;

    // The line goes to the log file and to the panel (the last 100 lines).
    void _addLog(const QString& text);
    const QStringList& logLines() const { return logLines_; }

    static constexpr int kMaxLogLines = 100;

protected:
    void changeEvent(QEvent* event) override;

private:
    void _retranslate();

    AppSettings& settings_;
    QLabel* sessionPassword_;
    QLabel* logTitle_;
    QListWidget* logView_;
    QStringList logLines_;
};

}  // namespace corvane
