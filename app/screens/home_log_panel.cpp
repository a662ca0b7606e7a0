/*
 * Builds the log panel: a header with a title and copy and clear buttons above a fixed-height
 * monospaced list. The buttons call onCopy and onClear only when they are set. showLines replaces
 * the whole list with the given lines in reverse order, and shownLines reads the list back in
 * display order.
 */
#include "app/screens/home_log_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/i18n.h"

namespace corvane {

HomeLogPanel::HomeLogPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("logPanel"));
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("sectionTitle"));
    copy_ = new QPushButton(this);
    copy_->setObjectName(QStringLiteral("copyLog"));
    clear_ = new QPushButton(this);
    clear_->setObjectName(QStringLiteral("clearLog"));
    // The small property lets the style sheet size both buttons alike.
    for (QPushButton* button : {copy_, clear_}) {
        button->setProperty("small", true);
        button->setCursor(Qt::PointingHandCursor);
    }
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (onCopy) {
            onCopy();
        }
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        if (onClear) {
            onClear();
        }
    });
    box_ = new QListWidget(this);
    box_->setObjectName(QStringLiteral("logBox"));
    box_->setFixedHeight(kBoxHeight);
    // The style hint gives a monospaced fallback when Consolas is not installed.
    QFont mono(QStringLiteral("Consolas"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(12);
    box_->setFont(mono);
    // Lines cannot be selected; copying goes through the copy button.
    box_->setSelectionMode(QAbstractItemView::NoSelection);
    box_->setWordWrap(true);
    auto* header = new QHBoxLayout;
    header->addWidget(title_, 1);
    header->addWidget(copy_);
    header->addWidget(clear_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(header);
    layout->addWidget(box_);
    retranslate();
}

void HomeLogPanel::retranslate() {
    title_->setText(corvane::tr(QStringLiteral("log")));
    copy_->setText(corvane::tr(QStringLiteral("copy_log")));
    clear_->setText(corvane::tr(QStringLiteral("clear")));
}

void HomeLogPanel::showLines(const QStringList& lines) {
    // Each call clears the list and rebuilds it in full.
    box_->clear();
    // Reverse iteration shows the newest line first: ["a", "b", "c"] is listed as c, b, a.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        box_->addItem(*line);
    }
}

// Lines are read in display order, so the newest comes first.
QStringList HomeLogPanel::shownLines() const {
    QStringList lines;
    for (int i = 0; i < box_->count(); ++i) {
        lines.append(box_->item(i)->text());
    }
    return lines;
}

}  // namespace corvane
