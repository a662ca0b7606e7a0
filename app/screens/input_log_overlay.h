// The session screen's input log: statistics and the latest input events in
// a small monospace panel over the picture, letting pointer events through.
#pragma once

#include <QLabel>
#include <QStringList>

namespace corvane {

class InputLogOverlay : public QLabel {
    Q_OBJECT
public:
    explicit InputLogOverlay(QWidget* parent);

    // Empty texts are left out. Each source has its own colour.
    void setLines(const QString& statsLine, const QString& nativeStats, const QString& hostStats,
                  const QStringList& eventLines);
};

}  // namespace corvane
