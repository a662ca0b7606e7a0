// The pieces the settings screen is made of: a coloured section title, a
// row with an icon, a title, an optional explanation and a control at the
// right, and the on/off switch. Texts are given as keys and looked up again
// by retranslate(), so a change of language needs no rebuild.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>

class QIcon;

namespace corvane {

class SectionTitle : public QLabel {
    Q_OBJECT

public:
    SectionTitle(QString key, QWidget* parent = nullptr);
    void retranslate();

private:
    QString key_;
};

class SettingsRow : public QFrame {
    Q_OBJECT

public:
    // An empty subKey: a row without a second line.
    SettingsRow(const QIcon& icon, QString titleKey, QString subKey, QWidget* control,
                QWidget* parent = nullptr);
    void retranslate();

signals:
    // The row itself was clicked (the feedback row acts like a button).
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString titleKey_;
    QString subKey_;
    QLabel* title_;
    QLabel* sub_ = nullptr;
};

// A switch drawn as a rounded track with a sliding knob.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvane
