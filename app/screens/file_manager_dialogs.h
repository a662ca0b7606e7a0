// The file manager's questions: confirming a delete or a copy, and the new
// name of a renamed entry. Each opens window-modal and is answered without
// a nested event loop; the parent may go meanwhile. UI thread only.
#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace corvane::file_manager {

// True when the user chose `yes`.
QCoro::Task<bool> confirmAction(QWidget* parent, QString title, QString text, QString yes);
// The name typed over `current`, trimmed; none when cancelled.
QCoro::Task<std::optional<QString>> askNewName(QWidget* parent, QString current);

}  // namespace corvane::file_manager
