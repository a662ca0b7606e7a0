/*
 * Builds the settings screen's two dialogs: the reset-ID question, which only adds a name, title
 * and width to DestructiveQuestion, and the feedback form, a kind choice and a message field above
 * cancel and send buttons. The form's accessors return the combo box's stored key and the trimmed
 * text, so callers get language-independent kinds and no surrounding blanks.
 */
#include "app/screens/settings_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/core/i18n.h"

namespace corvane {

ResetIdDialog::ResetIdDialog(QWidget* parent)
    : DestructiveQuestion(corvane::tr(QStringLiteral("reset_id_confirm")), QStringLiteral("reset"), parent) {
    setObjectName(QStringLiteral("resetIdDialog"));
    setWindowTitle(corvane::tr(QStringLiteral("reset_id")));
    setMinimumWidth(380);
}

FeedbackDialog::FeedbackDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("feedbackDialog"));
    setWindowTitle(corvane::tr(QStringLiteral("fb_button")));
    kind_ = new QComboBox(this);
    // The shown text is translated, but the item data holds the fixed key that kind() returns.
    kind_->addItem(corvane::tr(QStringLiteral("fb_bug")), QStringLiteral("bug"));
    kind_->addItem(corvane::tr(QStringLiteral("fb_idea")), QStringLiteral("idea"));
    kind_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    message_ = new QPlainTextEdit(this);
    message_->setPlaceholderText(corvane::tr(QStringLiteral("fb_message")));
    // Three to five lines: it grows no further and scrolls instead.
    const int line = message_->fontMetrics().lineSpacing();
    // Sixteen pixels beyond the text lines; with a 20-pixel line spacing the field stays between
    // 76 and 116 pixels tall.
    message_->setMinimumHeight(3 * line + 16);
    message_->setMaximumHeight(5 * line + 16);
    auto* label = new QLabel(corvane::tr(QStringLiteral("fb_message")), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(kind_);
    layout->addSpacing(6);
    layout->addWidget(label);
    layout->addWidget(message_);
    layout->addWidget(cancelAndConfirm(this, QStringLiteral("fb_send")).box);
    setMinimumWidth(420);
}

QString FeedbackDialog::kind() const { return kind_->currentData().toString(); }

// A message of blanks only comes back empty, which the settings page treats as nothing to send.
QString FeedbackDialog::message() const { return message_->toPlainText().trimmed(); }

}  // namespace corvane
