// Waiting for a dialog's answer without a nested event loop.
#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QDialog>
#include <chrono>
#include <optional>

namespace corvane {

// Opens the dialog (window-modal) and waits until it finishes; its result
// code, or none when it went away first.
inline QCoro::Task<std::optional<int>> answerOf(QDialog* dialog) {
    dialog->open();
    co_return co_await qCoro(dialog, &QDialog::finished, std::chrono::milliseconds{-1});
}

}  // namespace corvane
