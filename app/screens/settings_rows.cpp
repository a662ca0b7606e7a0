/*
 * Builds the three widgets the settings screen is made of. Each keeps its text keys and looks them
 * up in retranslate(), which every constructor calls once at the end, so a new widget already
 * shows text in the current language. SettingsRow lays out a fixed-width icon column, a stretching
 * text column and the caller's control at the right. ToggleSwitch paints itself only from its
 * checked state.
 */
#include "app/screens/settings_rows.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/core/i18n.h"

namespace corvane {

SectionTitle::SectionTitle(QString key, QWidget* parent) : QLabel(parent), key_(std::move(key)) {
    setObjectName(QStringLiteral("settingsSection"));
    retranslate();
}

void SectionTitle::retranslate() { setText(corvane::tr(key_)); }

SettingsRow::SettingsRow(const QIcon& icon, QString titleKey, QString subKey, QWidget* control,
                         QWidget* parent)
    : QFrame(parent), titleKey_(std::move(titleKey)), subKey_(std::move(subKey)) {
    setObjectName(QStringLiteral("settingsRow"));
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icon.pixmap(22, 22));
    iconLabel->setFixedWidth(30);
    iconLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("rowTitle"));
    title_->setWordWrap(true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    // Only a row with a subtitle key gets a second label, which is why retranslate checks sub_ for
    // null.
    if (!subKey_.isEmpty()) {
        sub_ = new QLabel(this);
        sub_->setObjectName(QStringLiteral("rowSubtitle"));
        sub_->setWordWrap(true);
        texts->addWidget(sub_);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);
    layout->addWidget(iconLabel);
    // Stretch 1 gives the texts all the spare width, so the control stays pushed to the right
    // edge.
    layout->addLayout(texts, 1);
    if (control != nullptr) {
        layout->addWidget(control, 0, Qt::AlignVCenter);
    }
    retranslate();
}

void SettingsRow::retranslate() {
    title_->setText(corvane::tr(titleKey_));
    if (sub_ != nullptr) {
        sub_->setText(corvane::tr(subKey_));
    }
}

void SettingsRow::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // Emits only for a left-button release inside the row, so a press dragged out of the row and
    // released elsewhere is not a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // The size is fixed at the 44×24 hint, so a layout never stretches the painted track.
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? QColor(0x3d, 0x8b, 0xfd) : QColor(0x3a, 0x40, 0x52));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // At the 24 px height the knob is 20 px; x is 2 when off and 44 − 20 − 2 = 22 when on, leaving
    // a 2 px margin on either side.
    const double knob = height() - 4;
    const double x = isChecked() ? width() - knob - 2 : 2;
    painter.setBrush(QColor(0xf4, 0xf6, 0xfb));
    painter.drawEllipse(QRectF(x, 2, knob, knob));
}

}  // namespace corvane
