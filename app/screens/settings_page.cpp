/*
 * Builds and runs the settings screen: a centred, scrollable column of sections and rows, each row
 * holding a control bound to one AppSettings value. Most controls write through _apply, which sets
 * the value, refreshes every control with _redraw and saves; _redraw is the one place that reads
 * settings into widgets, so it runs after building, on each show and after each change. Texts come
 * from _retranslate, rerun on a language change. Dialogs, the autostart entry and the monitor list
 * run as coroutines that check the screen still exists before touching it after a wait.
 */
#include "app/screens/settings_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/app_settings.h"
#include "app/core/i18n.h"
#include "app/directory/autostart.h"
#include "app/screens/centred_column.h"
#include "app/screens/dialog_await.h"
#include "app/screens/home_widgets.h"
#include "app/screens/settings_dialogs.h"
#include "app/screens/settings_icons.h"
#include "app/screens/settings_rows.h"

namespace corvane {

namespace {

// Upper bound for the settings column; narrower windows let it shrink.
constexpr int kColumnWidth = 640;
constexpr int kPasswordFieldWidth = 170;

// Start-up and the own video path are described without naming Windows
// facilities where the program runs on another system.
QString platformKey(const QString& key) {
#ifdef Q_OS_WIN
    return key;
#else
    // On other systems the key gets a suffix, so "set_autostart" is looked up as
    // "set_autostart_linux".
    return key + QStringLiteral("_linux");
#endif
}

// The codec names are shown as they are; only "auto" has a (fixed) word.
const std::pair<const char*, const char*> kCodecs[] = {
    {"auto", "Авто"}, {"VP8", "VP8"}, {"VP9", "VP9"}, {"AV1", "AV1"}};

// The selectors match the object names set in code, so renaming an object drops its style.
QString sheet() {
    return QStringLiteral(R"(
#settingsPage { background: #14161c; }
#settingsBody, #settingsColumn { background: #14161c; }
#settingsTitleBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1b2a4a,
    stop:0.5 #24204a, stop:1 #163a3a); border-bottom: 1px solid #262b3a; }
#settingsTitle { font-size: 18px; font-weight: 700; color: #f4f6fb; }
#settingsTitleBar QToolButton { border-radius: 8px; padding: 6px; }
#settingsTitleBar QToolButton:hover { background: rgba(255,255,255,0.08); }
#settingsSection { color: #7aa7ff; font-size: 12px; font-weight: 700; padding: 14px 16px 4px 16px;
    text-transform: uppercase; letter-spacing: 1px; }
#settingsDivider { background: #262a36; max-height: 1px; min-height: 1px; border: none; }
QFrame#settingsRow { background: transparent; border-radius: 10px; }
QFrame#settingsRow:hover { background: rgba(255,255,255,0.03); }
#rowTitle { color: #eef1f7; font-size: 14px; }
#rowSubtitle { color: #8d95a8; font-size: 12px; }
QComboBox { background: #1d2029; border: 1px solid #343a4c; border-radius: 8px; padding: 5px 10px;
    color: #eef1f7; min-width: 110px; }
QLineEdit#passwordField { background: #1d2029; border: 1px solid #343a4c; border-radius: 8px;
    padding: 5px 8px; color: #eef1f7; lineedit-password-character: 8226; }
QLineEdit#passwordField:focus { border-color: #3d8bfd; }
QPushButton#resetButton { background: transparent; border: 1px solid #b91c1c; color: #f87171;
    border-radius: 8px; padding: 5px 14px; }
QPushButton#resetButton:hover { background: rgba(185,28,28,0.15); }
)");
}

}  // namespace

// The default monitor source: an empty list, which keeps the monitor row hidden.
QCoro::Task<QStringList> SettingsActions::noMonitors() { co_return QStringList(); }

SettingsPage::SettingsPage(AppSettings& settings, SettingsActions actions, QWidget* parent)
    : QWidget(parent), settings_(settings), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("settingsPage"));
    setStyleSheet(sheet());

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("settingsColumn"));
    column->setMaximumWidth(kColumnWidth);
    // Rows and sections are appended in call order, so the order of the calls below is the order
    // on screen.
    list_ = new QVBoxLayout(column);
    list_->setContentsMargins(0, 4, 0, 24);
    list_->setSpacing(0);

    _section(QStringLiteral("set_section_iface"));
    language_ = _comboBox(QStringLiteral("languageBox"));
    for (const i18n::LanguageTexts* texts : i18n::languages()) {
        // The language code is the item data that _redraw matches against settings_.language.
        language_->addItem(QString::fromUtf8(texts->name), QString::fromLatin1(texts->code));
    }
    // activated fires only on a user's choice, not on the setCurrentIndex calls in _redraw, so
    // redrawing never writes back.
    connect(language_, &QComboBox::activated, this, [this](int index) {
        _apply(settings_.language, language_->itemData(index).toString());
    });
    _row(settings_icons::language(), QStringLiteral("set_language"), {}, language_);

    _section(QStringLiteral("fb_section"));
    // The arrow is only a hint; the whole row takes the click.
    auto* arrow = new QLabel;
    arrow->setPixmap(settings_icons::arrow().pixmap(18, 18));
    SettingsRow* feedback = _row(settings_icons::feedback(), QStringLiteral("fb_button"), {}, arrow);
    feedback->setObjectName(QStringLiteral("feedbackRow"));
    feedback->setCursor(Qt::PointingHandCursor);
    // The task runs on by itself; the cast only drops its returned handle.
    connect(feedback, &SettingsRow::clicked, this, [this] { static_cast<void>(_feedback()); });

    _section(QStringLiteral("set_section_id"));
    reset_ = new QPushButton;
    reset_->setObjectName(QStringLiteral("resetButton"));
    reset_->setCursor(Qt::PointingHandCursor);
    connect(reset_, &QPushButton::clicked, this, [this] { static_cast<void>(_resetId()); });
    _row(settings_icons::resetId(), QStringLiteral("reset_id"), QStringLiteral("reset_id_sub"),
         reset_);

    _section(QStringLiteral("set_section_session"));
    frameRate_ = _comboBox(QStringLiteral("frameRateBox"));
    connect(frameRate_, &QComboBox::activated, this, [this](int index) {
        _apply(settings_.frameRate, frameRate_->itemData(index).toInt());
    });
    _row(settings_icons::frameRate(), QStringLiteral("set_fps"), QStringLiteral("set_fps_sub"),
         frameRate_);
    monitor_ = _comboBox(QStringLiteral("monitorBox"));
    connect(monitor_, &QComboBox::activated, this, [this](int index) {
        _apply(settings_.monitorIndex, monitor_->itemData(index).toInt());
    });
    monitorRow_ = _row(settings_icons::monitor(), QStringLiteral("set_monitor"),
                       QStringLiteral("set_monitor_sub"), monitor_);
    // Hidden until _showMonitors finds at least two monitors.
    monitorRow_->setObjectName(QStringLiteral("monitorRow"));
    monitorRow_->hide();
    _row(settings_icons::viewOnly(), QStringLiteral("set_view_only"),
         QStringLiteral("set_view_only_sub"),
         _switch(QStringLiteral("viewOnlySwitch"), settings_.viewOnly));
    password_ = new QLineEdit(settings_.accessPassword.get());
    password_->setObjectName(QStringLiteral("passwordField"));
    password_->setFixedWidth(kPasswordFieldWidth);
    password_->setEchoMode(QLineEdit::Password);
    // Saved at every keystroke, blanks at either end left out. The field
    // keeps what was typed, so nothing is redrawn.
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // This bypasses _apply, so other controls are not refreshed; typing " ab " stores "ab"
        // while the field still shows the blanks.
        settings_.accessPassword.set(text.trimmed());
        settings_.save();
    });
    _row(settings_icons::password(), QStringLiteral("set_password"),
         QStringLiteral("set_password_sub"), password_);
    engine_ = _comboBox(QStringLiteral("engineBox"));
    // Texts stay empty here; _retranslate fills items 0 and 1 by position, so this order must
    // match there.
    engine_->addItem(QString(), QStringLiteral("native"));
    engine_->addItem(QString(), QStringLiteral("webrtc"));
    connect(engine_, &QComboBox::activated, this, [this](int index) {
        _apply(settings_.videoEngine, engine_->itemData(index).toString());
    });
    _row(settings_icons::engine(), QStringLiteral("set_engine"), platformKey(QStringLiteral("set_engine_sub")),
         engine_);
    codec_ = _comboBox(QStringLiteral("codecBox"));
    for (const auto& [value, shown] : kCodecs) {
        codec_->addItem(QString::fromUtf8(shown), QString::fromLatin1(value));
    }
    connect(codec_, &QComboBox::activated, this, [this](int index) {
        _apply(settings_.videoCodec, codec_->itemData(index).toString());
    });
    _row(settings_icons::codec(), QStringLiteral("set_codec"), QStringLiteral("set_codec_sub"),
         codec_);
    _row(settings_icons::clipboard(), QStringLiteral("set_clipboard"),
         QStringLiteral("set_clipboard_sub"),
         _switch(QStringLiteral("clipboardSwitch"), settings_.clipboardSync));
    _row(settings_icons::autoAccept(), QStringLiteral("set_autoaccept"),
         QStringLiteral("set_autoaccept_sub"),
         _switch(QStringLiteral("autoAcceptSwitch"), settings_.autoAccept));
    _row(settings_icons::matrix(), QStringLiteral("set_matrix"), QStringLiteral("set_matrix_sub"),
         _switch(QStringLiteral("matrixSwitch"), settings_.matrixIntro));
    _row(settings_icons::cursor(), QStringLiteral("set_remote_cursor"),
         QStringLiteral("set_remote_cursor_sub"),
         _switch(QStringLiteral("remoteCursorSwitch"), settings_.showRemoteCursor));

    _section(QStringLiteral("set_section_window"));
    // Not made through _switch, because its handler also writes the system entry; _redraw sets it
    // explicitly since it is not in switches_.
    autostart_ = new ToggleSwitch;
    autostart_->setObjectName(QStringLiteral("autostartSwitch"));
    connect(autostart_, &ToggleSwitch::clicked, this,
            [this](bool on) { static_cast<void>(_setAutostart(on)); });
    _row(settings_icons::autostart(), platformKey(QStringLiteral("set_autostart")),
         platformKey(QStringLiteral("set_autostart_sub")), autostart_);
    _row(settings_icons::askClose(), QStringLiteral("set_askclose"),
         QStringLiteral("set_askclose_sub"),
         _switch(QStringLiteral("askCloseSwitch"), settings_.askOnClose));
    _row(settings_icons::toTray(), QStringLiteral("set_totray"), QStringLiteral("set_totray_sub"),
         _switch(QStringLiteral("toTraySwitch"), settings_.closeToTray));
    // Keeps the rows at the top when the column is taller than its content.
    list_->addStretch(1);

    QScrollArea* scroll = centredColumn(column, QStringLiteral("settingsBody"), QStringLiteral("settingsScroll"), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildTitleBar());
    layout->addWidget(scroll, 1);
    // Outside the layout: resizeEvent positions it, and as the last child created it stacks above
    // the others.
    notice_ = new Notice(this);

    // Both touch every control pointer, so they run only once all controls exist.
    _retranslate();
    _redraw();
}

QWidget* SettingsPage::_buildTitleBar() {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("settingsTitleBar"));
    back_ = new QToolButton(bar);
    back_->setObjectName(QStringLiteral("backButton"));
    back_->setIcon(settings_icons::back());
    back_->setIconSize({20, 20});
    back_->setAutoRaise(true);
    back_->setCursor(Qt::PointingHandCursor);
    connect(back_, &QToolButton::clicked, this, &SettingsPage::closeRequested);
    title_ = new QLabel(bar);
    title_->setObjectName(QStringLiteral("settingsTitle"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 10, 18, 10);
    row->addWidget(back_);
    row->addWidget(title_, 1);
    return bar;
}

SettingsRow* SettingsPage::_row(const QIcon& icon, const QString& titleKey, const QString& subKey,
                                QWidget* control) {
    // Kept in rows_ so _retranslate can reach every row.
    auto* row = new SettingsRow(icon, titleKey, subKey, control);
    list_->addWidget(row);
    rows_.push_back(row);
    return row;
}

void SettingsPage::_section(const QString& key) {
    // Dividers go only between sections; the five sections built above get four dividers.
    if (!sections_.empty()) {
        auto* divider = new QFrame;
        divider->setObjectName(QStringLiteral("settingsDivider"));
        divider->setFrameShape(QFrame::NoFrame);
        list_->addSpacing(8);
        list_->addWidget(divider);
    }
    auto* title = new SectionTitle(key);
    list_->addWidget(title);
    sections_.push_back(title);
}

QComboBox* SettingsPage::_comboBox(const QString& name) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

ToggleSwitch* SettingsPage::_switch(const QString& name, Observable<bool>& setting) {
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(name);
    connect(toggle, &ToggleSwitch::clicked, this, [this, &setting](bool on) { _apply(setting, on); });
    // The pair lets _redraw set each switch from its setting.
    switches_.emplace_back(toggle, &setting);
    return toggle;
}

template <typename T>
void SettingsPage::_apply(Observable<T>& setting, T value) {
    // The new value is shown by the redraw before save writes all settings.
    setting.set(std::move(value));
    _redraw();
    settings_.save();
}

QCoro::Task<> SettingsPage::_setAutostart(bool value) {
    // The settings outlive this screen, which may be closed meanwhile.
    AppSettings& settings = settings_;
    // Stored and shown at once; only saving waits for the system entry to be written.
    settings.autostart.set(value);
    _redraw();
    // The switch keeps the user's choice even when the entry could not be
    // written: Autostart logs the failure.
    co_await Autostart::set(value);
    settings.save();
}

QCoro::Task<> SettingsPage::_resetId() {
    // Tells whether the screen survived the wait; the dialog pointer likewise clears if the dialog
    // was deleted meanwhile.
    QPointer<SettingsPage> self(this);
    QPointer<ResetIdDialog> dialog = new ResetIdDialog(this);
    const std::optional<int> result = co_await answerOf(dialog);
    if (!self || !dialog) {
        co_return;
    }
    dialog->deleteLater();
    // An empty answer never equals Accepted, so it counts as a cancel.
    if (result != QDialog::Accepted || !actions_.resetId) {
        co_return;
    }
    // Copied so the function object stays alive during the wait even if the screen and actions_
    // are destroyed.
    const auto reset = actions_.resetId;
    co_await reset();
    // The notice appears only if the screen still exists and is shown.
    if (self && self->isVisible()) {
        notice_->showText(corvane::tr(QStringLiteral("reset_id_done")));
    }
}

QCoro::Task<> SettingsPage::_feedback() {
    QPointer<SettingsPage> self(this);
    QPointer<FeedbackDialog> dialog = new FeedbackDialog(this);
    const std::optional<int> result = co_await answerOf(dialog);
    if (!self || !dialog) {
        co_return;
    }
    // Deletion is deferred, so the dialog's values can still be read below.
    dialog->deleteLater();
    const QString message = dialog->message();
    if (result != QDialog::Accepted || message.isEmpty() || !actions_.sendFeedback) {
        co_return;
    }
    const auto send = actions_.sendFeedback;
    // The kind is read before the wait; the returned flag picks the success or failure text.
    const bool sent = co_await send(dialog->kind(), message);
    if (self && self->isVisible()) {
        notice_->showText(corvane::tr(sent ? QStringLiteral("fb_sent") : QStringLiteral("fb_failed")));
    }
}

QCoro::Task<> SettingsPage::_fetchMonitors() {
    QPointer<SettingsPage> self(this);
    // Each fetch takes a number: if a show starts fetch 2 while fetch 1 is pending, fetch 1's
    // answer is dropped because 1 differs from 2.
    const int fetch = ++monitorFetch_;
    // The row stays away until the list is there.
    _showMonitors({});
    // Copied for the same reason as in _resetId: the action must outlive a destroyed screen.
    const auto monitors = actions_.monitors;
    const QStringList names = co_await monitors();
    // Only the newest fetch is shown.
    if (self && fetch == monitorFetch_) {
        _showMonitors(names);
    }
}

void SettingsPage::_showMonitors(const QStringList& names) {
    // Kept so _redraw can clamp the stored index to the list.
    monitors_ = names;
    monitor_->clear();
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The item data is the list position, which is what settings_.monitorIndex stores.
        monitor_->addItem(names[i], static_cast<int>(i));
    }
    // With one monitor or none there is nothing to choose, so the row hides.
    monitorRow_->setVisible(names.size() >= 2);
    _redraw();
}

void SettingsPage::_fillFrameRates() {
    // An out-of-range stored rate is shown as the nearest bound; the setting itself is not
    // rewritten here.
    const int shown = std::clamp(settings_.frameRate.get(), kMinFrameRate, kMaxFrameRate);
    QList<int> rates(std::begin(kFrameRates), std::end(kFrameRates));
    if (!rates.contains(shown)) {
        // A stored rate missing from the presets is added in order: with presets 30 and 60, a
        // stored 45 gives 30, 45, 60.
        rates.append(shown);
        std::sort(rates.begin(), rates.end());
    }
    // The items are rebuilt only when the list changed, keeping the box untouched on ordinary
    // redraws.
    if (frameRate_->count() != rates.size() ||
        frameRate_->findData(shown) < 0) {
        frameRate_->clear();
        for (const int rate : rates) {
            frameRate_->addItem(QString::number(rate), rate);
        }
    }
    // The shown rate is now always in the box, so the index found is valid.
    frameRate_->setCurrentIndex(frameRate_->findData(shown));
}

void SettingsPage::_redraw() {
    // An unknown code gives index -1, which leaves the box with no selection.
    language_->setCurrentIndex(language_->findData(settings_.language.get()));
    _fillFrameRates();
    if (!monitors_.isEmpty()) {
        const int last = static_cast<int>(monitors_.size()) - 1;
        // With two monitors a stored index of 3 shows the second one; the setting keeps 3.
        monitor_->setCurrentIndex(std::clamp(settings_.monitorIndex.get(), 0, last));
    }
    engine_->setCurrentIndex(engine_->findData(settings_.videoEngine.get()));
    codec_->setCurrentIndex(codec_->findData(settings_.videoCodec.get()));
    for (const auto& [toggle, setting] : switches_) {
        toggle->setChecked(setting->get());
    }
    autostart_->setChecked(settings_.autostart.get());
}

void SettingsPage::_retranslate() {
    title_->setText(corvane::tr(QStringLiteral("settings")));
    back_->setToolTip(corvane::tr(QStringLiteral("close")));
    for (SectionTitle* section : sections_) {
        section->retranslate();
    }
    for (SettingsRow* row : rows_) {
        row->retranslate();
    }
    // Set by position, matching the item order built in the constructor.
    engine_->setItemText(0, corvane::tr(platformKey(QStringLiteral("engine_native"))));
    engine_->setItemText(1, corvane::tr(QStringLiteral("engine_webrtc")));
    reset_->setText(corvane::tr(QStringLiteral("reset")));
}

void SettingsPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // Every text set by this screen is set again, including rows and section titles.
        _retranslate();
    }
}

void SettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Redrawing catches settings changed while hidden, and each show starts a new monitor fetch.
    _redraw();
    static_cast<void>(_fetchMonitors());
}

void SettingsPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape acts like the back button; other keys go to the base class.
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The notice is repositioned only while visible.
    if (notice_->isVisible()) {
        notice_->place();
    }
}

}  // namespace corvane
