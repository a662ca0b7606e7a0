#include "app/screens/file_manager_dialogs.h"

#include "app/core/i18n.h"
#include "app/screens/dialog_await.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

// Every awaited task and its arguments live in named variables: g++ 12
// destroys the temporaries of a co_await expression twice when the awaited
// coroutine finishes during the resume.

namespace corvane::file_manager {

QCoro::Task<bool> confirmAction(QWidget* parent, QString title, QString text, QString yes) {
    // Standard buttons: their codes are what the dialog finishes with.
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Cancel | QMessageBox::Ok, parent);
    box->button(QMessageBox::Cancel)->setText(corvane::tr(QStringLiteral("cancel")));
    box->button(QMessageBox::Ok)->setText(yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto asking = answerOf(box);
    const std::optional<int> answer = co_await asking;
    co_return answer == QMessageBox::Ok;
}

QCoro::Task<std::optional<QString>> askNewName(QWidget* parent, QString current) {
    auto* dialog = new QInputDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(corvane::tr(QStringLiteral("rename")));
    dialog->setLabelText(corvane::tr(QStringLiteral("rename")));
    dialog->setTextValue(current);
    dialog->setCancelButtonText(corvane::tr(QStringLiteral("cancel")));
    dialog->setOkButtonText(QStringLiteral("OK"));
    QPointer<QInputDialog> guard(dialog);
    auto asking = answerOf(dialog);
    const std::optional<int> answer = co_await asking;
    if (!guard || answer != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return guard->textValue().trimmed();
}

}  // namespace corvane::file_manager
