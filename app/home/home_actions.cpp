// The home screen's address book, account and update actions.
#include <QPointer>

#include "app/core/app_settings.h"
#include "app/home/home_state.h"

namespace corvane {

QCoro::Task<> HomeState::addToBook(QString name, QString id) {
    co_await book_->_addToBook(std::move(name), std::move(id));
}

QCoro::Task<> HomeState::removeFromBook(SavedHost entry) {
    co_await book_->_removeFromBook(std::move(entry));
}

QCoro::Task<std::optional<QString>> HomeState::login(QString email, QString password) {
    co_return co_await auth_->login(email, password);
}

// The QPointer guard lets the book reload only if the state still exists after the awaited merge.
QCoro::Task<> HomeState::afterLogin() {
    QPointer<HomeState> self(this);
    _redraw();
    co_await book_->_mergeLocalBookToServer();
    if (self) {
        co_await book_->_loadBook();
    }
}

QCoro::Task<std::optional<QString>> HomeState::registerAccount(QString email, QString password) {
    co_return co_await auth_->registerAccount(email, password, settings_.language.get());
}

QCoro::Task<> HomeState::logout() {
    // Signed out here at once; the server's revocation runs on its own.
    static_cast<void>(auth_->logout());
    _redraw();
    co_await book_->_loadBook();
}

// A record already held is kept, so timed checks do nothing until clearUpdateInfo. With no view,
// nothing is stored.
QCoro::Task<> HomeState::_checkUpdate() {
    if (updateInfo_) {
        co_return;
    }
    QPointer<HomeState> self(this);
    const std::optional<QJsonObject> found = co_await update_->check();
    if (self && found && view_ != nullptr) {
        updateInfo_ = found;
        _redraw();
    }
}

// Unlike _checkUpdate, this runs even when a record is held and replaces it. The result is none
// also when the state or its view is gone.
QCoro::Task<std::optional<QJsonObject>> HomeState::_checkUpdateManual() {
    QPointer<HomeState> self(this);
    const std::optional<QJsonObject> found = co_await update_->check();
    if (!self || view_ == nullptr || !found) {
        co_return std::nullopt;
    }
    updateInfo_ = found;
    _redraw();
    co_return found;
}

QCoro::Task<QString> HomeState::_doUpdate(std::function<void(double)> onProgress) {
    if (!updateInfo_ || !updateInfo_->value(QStringLiteral("url")).isString()) {
        co_return QString();
    }
    const QString url = updateInfo_->value(QStringLiteral("url")).toString();
    const QString signature = updateInfo_->value(QStringLiteral("sig")).toString();
    QPointer<HomeState> self(this);
    const QString error = co_await update_->downloadAndInstall(url, signature, onProgress);
    // An empty error means the script is running and the application has been told to exit, so the
    // state is left as it is. A deleted state is not touched either.
    if (error.isEmpty() || !self) {
        co_return error;
    }
    // On failure the record is dropped, so the next timed check can find the update again.
    _addLog(QStringLiteral("Ошибка обновления: ") + error);
    if (view_ != nullptr) {
        clearUpdateInfo();
    }
    co_return error;
}

void HomeState::clearUpdateInfo() {
    updateInfo_.reset();
    _redraw();
}

}  // namespace corvane
