/*
 * Builds the home screen: a title bar, a scrolling centred column over a glow background, and a
 * footer. The column holds the status line, the id and password card, session cards, the connect
 * box with the address book, and a hidden log panel. An update banner and a notice float above
 * this. HomeState is created last, with the page passed to it, once every widget exists. redraw
 * reads everything from the state and refreshes the widgets, and the session cards and book
 * entries are rebuilt only when their data changes. On destruction, the state is handed to
 * HomeState::disposeLater.
 */
#include "app/screens/home_page.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/app_settings.h"
#include "app/core/i18n.h"
#include "app/directory/app_version.h"
#include "app/screens/aurora_bar.h"
#include "app/screens/centred_column.h"
#include "app/screens/glow_background.h"
#include "app/screens/home_book_view.h"
#include "app/screens/home_icons.h"
#include "app/screens/home_log_panel.h"
#include "app/screens/home_style.h"
#include "app/screens/home_widgets.h"
#include "app/screens/page_stack.h"
#include "app/screens/session_page.h"

namespace corvane {

namespace {

// The column never grows wider than this, and centredColumn places it in the middle of wider
// windows.
constexpr int kColumnWidth = 460;
constexpr int kFooterHeight = 40;

QToolButton* titleButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIconSize({20, 20});
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* label(const QString& name, QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setObjectName(name);
    return made;
}

// "123456789" as "123 456 789": large digits read better in groups.
QString spaced(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A space goes before position i when the digits left from i are a multiple of three:
        // "1234567" becomes "1 234 567".
        if (i > 0 && (text.size() - i) % 3 == 0) {
            out += QLatin1Char(' ');
        }
        out += text[i];
    }
    return out;
}

}  // namespace

HomePage::HomePage(AppSettings& settings, PageStack& pages, HomeConfig config, QWidget* parent)
    : QWidget(parent), settings_(settings), pages_(pages) {
    setObjectName(QStringLiteral("homePage"));
    // The sheet styles the widgets by the object names set below.
    setStyleSheet(home_style::sheet());

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("column"));
    column->setMaximumWidth(kColumnWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 16, 0, 16);
    columnLayout->setSpacing(14);

    auto* status = new QHBoxLayout;
    statusDot_ = label(QStringLiteral("statusDot"), column);
    statusDot_->setFixedSize(10, 10);
    statusText_ = label(QStringLiteral("statusText"), column);
    status->addWidget(statusDot_);
    status->addWidget(statusText_, 1);
    columnLayout->addLayout(status);
    columnLayout->addWidget(_buildIdCard());
    sessionCards_ = new QVBoxLayout;
    sessionCards_->setSpacing(10);
    columnLayout->addLayout(sessionCards_);
    columnLayout->addWidget(_buildConnectBox());
    logPanel_ = new HomeLogPanel(column);
    logPanel_->onCopy = [this] { _copyLog(); };
    // state_ is created later in the constructor; this lambda reads it only when clicked.
    logPanel_->onClear = [this] { state_->clearLog(); };
    // The panel stays hidden until setLogPanelShown turns it on.
    logPanel_->hide();
    columnLayout->addWidget(logPanel_);
    columnLayout->addStretch(1);

    QScrollArea* scroll = centredColumn(column, QStringLiteral("body"), QStringLiteral("bodyScroll"), this);
    // The viewport does not fill its background, so the glow behind it shows through.
    scroll->viewport()->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildTitleBar());
    // The scroll area becomes the glow's child; the layout gives the glow its parent.
    layout->addWidget(new GlowBackground(scroll), 1);
    layout->addWidget(_buildFooter());
    // The banner and the notice are children of the page but sit outside the layout;
    // _placeFloating positions them.
    updateBanner_ = _buildUpdateBanner();
    notice_ = new Notice(this);

    // Every widget exists before the state does, since _retranslate, initState and redraw touch
    // the widgets.
    state_ = std::make_unique<HomeState>(settings_, std::move(config), *this);
    _retranslate();
    state_->initState();
    // The first redraw fills the widgets from the freshly initialised state.
    redraw();
}

HomePage::~HomePage() {
    // After the move, state_ is null, so redraw and changeEvent do nothing while the page is torn
    // down.
    HomeState::disposeLater(std::move(state_));
}

QWidget* HomePage::_buildTitleBar() {
    auto* bar = new AuroraBar(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    auto* title = label(QStringLiteral("appTitle"), bar);
    title->setText(QStringLiteral("Corvane"));
    accountButton_ = titleButton(QStringLiteral("accountButton"), bar);
    aboutButton_ = titleButton(QStringLiteral("aboutButton"), bar);
    aboutButton_->setIcon(home_icons::about());
    settingsButton_ = titleButton(QStringLiteral("settingsButton"), bar);
    settingsButton_->setIcon(home_icons::settings());
    logButton_ = titleButton(QStringLiteral("logButton"), bar);
    connect(accountButton_, &QToolButton::clicked, this, [this] { _showAccountMenu(); });
    // The result of _about is discarded.
    connect(aboutButton_, &QToolButton::clicked, this, [this] { static_cast<void>(_about()); });
    connect(settingsButton_, &QToolButton::clicked, this, [this] { _openSettings(); });
    // Each click flips the panel and redraws, which refreshes the log icon.
    connect(logButton_, &QToolButton::clicked, this, [this] { setLogPanelShown(!logShown_); });
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 10, 12, 10);
    row->addWidget(title);
    row->addStretch(1);
    for (QToolButton* button : {accountButton_, aboutButton_, settingsButton_, logButton_}) {
        row->addWidget(button);
    }
    return bar;
}

QWidget* HomePage::_buildIdCard() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    myIdTitle_ = label(QStringLiteral("cardLabel"), card);
    myId_ = label(QStringLiteral("bigValue"), card);
    myId_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copyId_ = titleButton(QStringLiteral("copyId"), card);
    copyId_->setIcon(home_icons::copy());
    connect(copyId_, &QToolButton::clicked, this, [this] {
        // The copy button does nothing while no id is known.
        if (const auto& id = state_->myId()) {
            QApplication::clipboard()->setText(*id);
        }
    });
    passwordTitle_ = label(QStringLiteral("cardLabel"), card);
    password_ = label(QStringLiteral("bigValue"), card);
    // This overrides the bigValue name set by label(), so the style sheet can treat the password
    // differently.
    password_->setObjectName(QStringLiteral("bigPassword"));
    password_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copyPassword_ = titleButton(QStringLiteral("copyPassword"), card);
    copyPassword_->setIcon(home_icons::copy());
    connect(copyPassword_, &QToolButton::clicked, this,
            [this] { QApplication::clipboard()->setText(settings_.sessionPassword()); });
    auto* idRow = new QHBoxLayout;
    idRow->addWidget(myId_, 1);
    idRow->addWidget(copyId_);
    auto* pwRow = new QHBoxLayout;
    pwRow->addWidget(password_, 1);
    pwRow->addWidget(copyPassword_);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 16, 16);
    layout->setSpacing(4);
    layout->addWidget(myIdTitle_);
    layout->addLayout(idRow);
    layout->addSpacing(10);
    layout->addWidget(passwordTitle_);
    layout->addLayout(pwRow);
    return card;
}

QWidget* HomePage::_buildConnectBox() {
    connectBox_ = new QWidget;
    peerField_ = new QLineEdit(connectBox_);
    peerField_->setObjectName(QStringLiteral("peerField"));
    peerField_->setInputMethodHints(Qt::ImhDigitsOnly);
    peerField_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9 ]*")), peerField_));
    peerField_->addAction(home_icons::monitor(), QLineEdit::LeadingPosition);
    connectButton_ = new QPushButton(connectBox_);
    connectButton_->setObjectName(QStringLiteral("connectButton"));
    connectButton_->setCursor(Qt::PointingHandCursor);
    // The spinner sits inside the button and replaces the icon while connecting.
    spinner_ = new SpinnerRing(connectButton_);
    connectIcon_ = label(QStringLiteral("connectIcon"), connectButton_);
    connectIcon_->setPixmap(home_icons::enter().pixmap(18, 18));
    // The icon and text let clicks through, so the button still receives them.
    connectIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connectText_ = label(QStringLiteral("connectText"), connectButton_);
    connectText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* buttonRow = new QHBoxLayout(connectButton_);
    buttonRow->setContentsMargins(12, 0, 12, 0);
    buttonRow->addStretch(1);
    buttonRow->addWidget(spinner_);
    buttonRow->addWidget(connectIcon_);
    buttonRow->addWidget(connectText_);
    buttonRow->addStretch(1);
    connect(connectButton_, &QPushButton::clicked, this,
            [this] { static_cast<void>(state_->_connect()); });
    book_ = new AddressBookView(connectBox_);
    book_->onAdd = [this] { static_cast<void>(_addHost()); };
    book_->onConnect = [this](const QString& id) { static_cast<void>(state_->_connectTo(id)); };
    book_->onRemove = [this](const SavedHost& entry) { static_cast<void>(_removeHost(entry)); };
    auto* layout = new QVBoxLayout(connectBox_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(peerField_);
    layout->addWidget(connectButton_);
    layout->addSpacing(8);
    layout->addWidget(book_);
    return connectBox_;
}

QWidget* HomePage::_buildFooter() {
    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setFixedHeight(kFooterHeight);
    auto* version = label(QStringLiteral("versionLabel"), footer);
    version->setText(QStringLiteral("v") + QLatin1String(kVersionLabel));
    buildTime_ = label(QStringLiteral("buildTimeLabel"), footer);
    buildTime_->setText(buildTimeLabel());
    // The build-time row is hidden when there is no build time.
    buildTime_->setVisible(!buildTime_->text().isEmpty());
    auto* layout = new QVBoxLayout(footer);
    layout->setContentsMargins(14, 2, 14, 4);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(version);
    layout->addWidget(buildTime_);
    return footer;
}

QWidget* HomePage::_buildUpdateBanner() {
    auto* banner = new QFrame(this);
    banner->setObjectName(QStringLiteral("updateBanner"));
    banner->setMaximumWidth(300);
    auto* icon = new QLabel(banner);
    icon->setPixmap(home_icons::update().pixmap(20, 20));
    updateText_ = label(QStringLiteral("updateText"), banner);
    updateText_->setWordWrap(true);
    auto* close = titleButton(QStringLiteral("updateClose"), banner);
    close->setIcon(home_icons::cross());
    close->setIconSize({12, 12});
    // Closing the banner clears the update info in the state instead of only hiding the banner.
    connect(close, &QToolButton::clicked, this, [this] { state_->clearUpdateInfo(); });
    updateButton_ = new QPushButton(banner);
    updateButton_->setObjectName(QStringLiteral("updateButton"));
    updateButton_->setIcon(home_icons::download());
    connect(updateButton_, &QPushButton::clicked, this, [this] { static_cast<void>(_doUpdate()); });
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(updateText_, 1);
    top->addWidget(close, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(banner);
    layout->setContentsMargins(12, 10, 10, 12);
    layout->addLayout(top);
    layout->addWidget(updateButton_);
    // The banner stays hidden until redraw finds update info.
    banner->hide();
    return banner;
}

void HomePage::_retranslate() {
    accountButton_->setToolTip(corvane::tr(QStringLiteral("account")));
    aboutButton_->setToolTip(corvane::tr(QStringLiteral("about_tooltip")));
    settingsButton_->setToolTip(corvane::tr(QStringLiteral("settings")));
    logButton_->setToolTip(corvane::tr(QStringLiteral("log")));
    myIdTitle_->setText(corvane::tr(QStringLiteral("my_id")));
    passwordTitle_->setText(corvane::tr(QStringLiteral("session_pw")));
    copyId_->setToolTip(corvane::tr(QStringLiteral("copy")));
    copyPassword_->setToolTip(corvane::tr(QStringLiteral("copy")));
    peerField_->setPlaceholderText(corvane::tr(QStringLiteral("peer_id_label")));
    updateButton_->setText(corvane::tr(QStringLiteral("update_btn")));
    book_->retranslate();
    logPanel_->retranslate();
    // This forces _redrawSessions to rebuild the session cards with the translated texts on the
    // next redraw.
    cardsDrawn_ = false;
}

void HomePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This is skipped while no state exists, that is, before construction finishes and after the
    // destructor has handed it off.
    if (event->type() == QEvent::LanguageChange && state_) {
        _retranslate();
        redraw();
    }
}

void HomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeFloating();
}

void HomePage::_placeFloating() {
    // adjustSize comes first so the position below uses the banner's current size.
    updateBanner_->adjustSize();
    // The banner sits 16 px from the bottom-right corner: on an 800×600 page, a 300×100 banner
    // goes to (484, 484).
    updateBanner_->move(width() - updateBanner_->width() - 16,
                        height() - updateBanner_->height() - 16);
    // The notice is repositioned only while it is shown.
    if (notice_->isVisible()) {
        notice_->place();
    }
}

void HomePage::redraw() {
    if (!state_) {
        return;
    }
    const SignalState signal = state_->signalState();
    // Maps the signal state to a dot colour and a text key; connecting and connected share a
    // colour but show different texts.
    const auto [colour, key] = [signal]() -> std::pair<const char*, const char*> {
        switch (signal) {
        case SignalState::disconnected:
            return {"#ef4444", "srv_no_conn"};
        case SignalState::connecting:
            return {"#f59e0b", "srv_connecting"};
        case SignalState::connected:
            return {"#f59e0b", "srv_registering"};
        case SignalState::registered:
            return {"#22c55e", "srv_connected"};
        }
        // This is the fallback for a value outside the listed cases.
        return {"#ef4444", "srv_no_conn"};
    }();
    statusDot_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 5px;").arg(QLatin1String(colour)));
    statusText_->setText(corvane::tr(QLatin1String(key)));

    const std::optional<QString>& id = state_->myId();
    // The id is grouped in threes; dashes stand in while it is unknown.
    myId_->setText(id ? spaced(*id) : QStringLiteral("— — —"));
    copyId_->setVisible(id.has_value());
    // Splitting on the empty string yields single characters, with the empty ends skipped, so
    // "ab12" is shown as "a b 1 2".
    password_->setText(settings_.sessionPassword().split(QString(), Qt::SkipEmptyParts).join(u' '));

    accountButton_->setIcon(home_icons::person(state_->auth().signedIn()));
    logButton_->setIcon(home_icons::log(logShown_));

    // This also shows or hides the connect box, depending on whether a controller peer exists.
    _redrawSessions();
    const bool connecting = state_->connecting();
    connectButton_->setEnabled(!connecting);
    spinner_->setVisible(connecting);
    connectIcon_->setVisible(!connecting);
    connectText_->setText(corvane::tr(connecting ? QStringLiteral("waiting_answer")
                                                 : QStringLiteral("connect")));
    // Passing the id lets the book mark the own entry.
    book_->showEntries(state_->book(), state_->online(), id);

    // Log lines are refreshed only while the panel is visible; setLogPanelShown redraws, so
    // opening the panel fills it.
    if (logShown_) {
        logPanel_->showLines(state_->logLines());
    }

    const std::optional<QJsonObject>& update = state_->updateInfo();
    updateBanner_->setVisible(update.has_value());
    if (update) {
        updateText_->setText(corvane::tr(
            QStringLiteral("update_available"),
            {{QStringLiteral("ver"), update->value(QStringLiteral("version")).toString()}}));
        // The banner is placed and raised each time so it stays above the scroll area with its new
        // text size.
        _placeFloating();
        updateBanner_->raise();
    }
}

void HomePage::_redrawSessions() {
    const QStringList hosts = state_->hostPeers();
    const std::optional<QString> controller = state_->controllerPeer();
    // The connect box is hidden while a controller peer is set.
    connectBox_->setVisible(!controller);
    // Unchanged peers leave the existing cards in place.
    if (cardsDrawn_ && hosts == shownHostPeers_ && controller == shownController_) {
        return;
    }
    cardsDrawn_ = true;
    shownHostPeers_ = hosts;
    shownController_ = controller;
    // takeAt(0) runs until the layout is empty. Layout items are deleted now, but cards are
    // deleted later, so a card whose own button led to this redraw is not destroyed inside its
    // click handler.
    while (QLayoutItem* item = sessionCards_->takeAt(0)) {
        if (QWidget* card = item->widget()) {
            card->hide();
            card->deleteLater();
        }
        delete item;
    }
    for (const QString& peer : hosts) {
        // Host-side cards come first, and the controller card comes last.
        sessionCards_->addWidget(_sessionCard(peer, false));
    }
    if (controller) {
        sessionCards_->addWidget(_sessionCard(*controller, true));
    }
}

QFrame* HomePage::_sessionCard(const QString& peer, bool controller) {
    auto* card = new QFrame;
    card->setObjectName(controller ? QStringLiteral("controllerCard") : QStringLiteral("hostCard"));
    // The session property lets the style sheet style both card kinds alike.
    card->setProperty("session", true);
    auto* icon = new QLabel(card);
    icon->setPixmap((controller ? home_icons::monitor() : home_icons::screenShare()).pixmap(24, 24));
    auto* text = new QLabel(corvane::tr(controller ? QStringLiteral("viewing")
                                                   : QStringLiteral("sharing_with"),
                                        {{QStringLiteral("id"), peer}}),
                            card);
    text->setWordWrap(true);
    auto* file = new QPushButton(home_icons::file(), corvane::tr(QStringLiteral("file")), card);
    file->setObjectName(QStringLiteral("sessionFile"));
    file->setProperty("outlined", true);
    auto* end = new QPushButton(home_icons::end(), corvane::tr(QStringLiteral("end")), card);
    end->setObjectName(QStringLiteral("sessionEnd"));
    end->setProperty("outlined", true);
    // The peer is captured by value, so each card's buttons act on their own peer.
    connect(file, &QPushButton::clicked, this,
            [this, peer] { static_cast<void>(state_->_pickAndSendFile(peer)); });
    connect(end, &QPushButton::clicked, this, [this, peer] { state_->endSession(peer); });
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(file);
    buttons->addWidget(end);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 12, 12);
    layout->addLayout(top);
    layout->addLayout(buttons);
    return card;
}

void HomePage::setLogPanelShown(bool shown) {
    // The flag is set before redraw, so the icon and the log lines follow the new value.
    logShown_ = shown;
    logPanel_->setVisible(shown);
    redraw();
}

void HomePage::_copyLog() {
    // The copy is taken from the state, oldest line first, joined by newlines; this is not the
    // newest-first display order.
    QApplication::clipboard()->setText(state_->logLines().join(u'\n'));
    showNotice(corvane::tr(QStringLiteral("log_copied")));
}

void HomePage::showNotice(const QString& text) {
    notice_->showText(text);
}

// This returns the raw text, with any spaces the user typed.
QString HomePage::peerFieldText() const { return peerField_->text(); }

void HomePage::setPeerFieldText(const QString& text) { peerField_->setText(text); }

}  // namespace corvane
