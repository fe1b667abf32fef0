#include "ui/common/PromptDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/KeyboardAccess.h"

namespace quorvex::gui {

PromptDialog::PromptDialog(const QString& caption, const QString& prompt, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("promptDialog"));
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    // The prompt is the field's caption, with the first letter as mnemonic.
    QString shown = QString(prompt).replace(QLatin1Char('&'), QStringLiteral("&&"));
    prompt_ = new QLabel(shown.isEmpty() ? shown : QLatin1Char('&') + shown, this);
    promptText_ = prompt;
    field_ = new QLineEdit(this);
    field_->setEchoMode(QLineEdit::Password);
    field_->setObjectName(QStringLiteral("secret"));
    // The prompt names the field for a reader ("Введите ПИН-код токена:").
    prompt_->setBuddy(field_);
    field_->setAccessibleName(prompt);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(prompt_);
    layout->addWidget(field_);
    layout->addWidget(buttons);
    // Never narrower than its texts, whatever the font and scale.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    field_->setMinimumWidth(280);
    prepareKeyboardAccess(this);
    field_->setFocus();
}

QString PromptDialog::value() const {
    return field_->text();
}
QString PromptDialog::prompt() const {
    return promptText_;
}

}  // namespace quorvex::gui
