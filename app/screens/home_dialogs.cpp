#include "app/screens/home_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/core/i18n.h"
#include "app/directory/app_version.h"

namespace corvane {

namespace {

QDialogButtonBox* buttonBox(QDialog* dialog, const QString& confirmKey) {
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(corvane::tr(QStringLiteral("cancel")), QDialogButtonBox::RejectRole);
    QPushButton* confirm =
        buttons->addButton(corvane::tr(confirmKey), QDialogButtonBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

AddHostDialog::AddHostDialog(const QString& presetId, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("addHostDialog"));
    setWindowTitle(corvane::tr(QStringLiteral("add_pc_title")));
    name_ = new QLineEdit(this);
    id_ = new QLineEdit(presetId, this);
    id_->setInputMethodHints(Qt::ImhDigitsOnly);
    id_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]*")), id_));
    auto* form = new QFormLayout;
    form->addRow(corvane::tr(QStringLiteral("name")), name_);
    form->addRow(corvane::tr(QStringLiteral("id")), id_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttonBox(this, QStringLiteral("add")));
    setMinimumWidth(360);
}

QString AddHostDialog::name() const { return name_->text().trimmed(); }

QString AddHostDialog::id() const { return id_->text().trimmed(); }

RemoveHostDialog::RemoveHostDialog(const QString& name, const QString& id, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("removeHostDialog"));
    setWindowTitle(corvane::tr(QStringLiteral("delete_pc_title")));
    auto* question = new QLabel(corvane::tr(QStringLiteral("delete_pc_q"),
                                            {{QStringLiteral("name"), name},
                                             {QStringLiteral("id"), id}}),
                                this);
    question->setWordWrap(true);
    QDialogButtonBox* buttons = buttonBox(this, QStringLiteral("delete"));
    buttons->findChild<QPushButton*>(QStringLiteral("confirm"))
        ->setStyleSheet(QStringLiteral("background: #b91c1c; color: white;"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(question);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("Corvane"));
    auto* version = new QLabel(corvane::tr(QStringLiteral("about_version"),
                                           {{QStringLiteral("ver"), QLatin1String(kVersionLabel)}}),
                               this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(version);
    if (const QString built = buildTimeLabel(); !built.isEmpty()) {
        auto* time = new QLabel(built, this);
        time->setStyleSheet(QStringLiteral("color: #8a90a0; font-size: 11px;"));
        layout->addWidget(time);
    }
    auto* description = new QLabel(corvane::tr(QStringLiteral("about_desc")), this);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    layout->addSpacing(8);
    layout->addWidget(description);
    auto* buttons = new QDialogButtonBox(this);
    check_ = buttons->addButton(corvane::tr(QStringLiteral("check_updates")),
                                QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

UpdateProgressDialog::UpdateProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(corvane::tr(QStringLiteral("update_title")));
    setModal(true);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    percent_ = new QLabel(QStringLiteral("0%"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar_);
    layout->addWidget(percent_);
    setMinimumWidth(340);
}

void UpdateProgressDialog::setProgress(double fraction) {
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    bar_->setValue(static_cast<int>(clamped * 1000));
    percent_->setText(QString::number(static_cast<int>(clamped * 100)) + QLatin1Char('%'));
}

}  // namespace corvane
