/*
 * Shows a large title, the session password and a scrolling log list. While it lives, it is the
 * home log sink: the constructor installs itself there and the destructor removes it, so only
 * lines routed during its lifetime reach _addLog. Each line goes to the log file and to both
 * logLines_ and the list, which stay the same length. On a language change the labels are rebuilt.
 */
#include "app/screens/home_placeholder.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "app/shell/app_log.h"
#include "app/shell/app_settings.h"
#include "app/shell/home_log_sink.h"
#include "app/shell/i18n.h"

namespace corvane {

HomePlaceholder::HomePlaceholder(AppSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    auto* title = new QLabel(QStringLiteral("Corvane"), this);
    QFont big = title->font();
    // The title is set at 2.2 times the label's default point size.
    big.setPointSizeF(big.pointSizeF() * 2.2);
    big.setBold(true);
    title->setFont(big);
    sessionPassword_ = new QLabel(this);
    sessionPassword_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    logTitle_ = new QLabel(this);
    logView_ = new QListWidget(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(sessionPassword_);
    layout->addWidget(logTitle_);
    layout->addWidget(logView_, 1);
    _retranslate();

    // The sink captures this, which is why the destructor resets it to empty.
    setHomeLogSink([this](const QString& text) { _addLog(text); });
    _addLog(QStringLiteral("Corvane %1 запущен").arg(QStringLiteral(CORVANE_VERSION)));
    _addLog("Лог-файл: " + AppLog::instance().path());
}

HomePlaceholder::~HomePlaceholder() {
    setHomeLogSink({});
}

void HomePlaceholder::_addLog(const QString& text) {
    AppLog::instance().write(text);
    logLines_.append(text);
    logView_->addItem(text);
    // Trims from the front, so both lists keep the newest kMaxLogLines entries; the 101st line
    // drops the first one. takeItem hands the item back to the caller, so it must be deleted here.
    while (logLines_.size() > kMaxLogLines) {
        logLines_.removeFirst();
        delete logView_->takeItem(0);
    }
    logView_->scrollToBottom();
}

void HomePlaceholder::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        _retranslate();
    }
}

void HomePlaceholder::_retranslate() {
    // The password is read from settings only here, so the label changes only when it is built and
    // when the language changes.
    sessionPassword_->setText(corvane::tr("session_pw") + ": " + settings_.sessionPassword());
    logTitle_->setText(corvane::tr("log"));
}

}  // namespace corvane
