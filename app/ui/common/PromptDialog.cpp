#include "ui/common/PromptDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex::gui {

PromptDialog::PromptDialog(const QString& caption, const QString& prompt, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("promptDialog"));
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    prompt_ = new QLabel(prompt, this);
    field_ = new QLineEdit(this);
    field_->setEchoMode(QLineEdit::Password);
    field_->setObjectName(QStringLiteral("secret"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(prompt_);
    layout->addWidget(field_);
    layout->addWidget(buttons);
    // Never narrower than its texts, whatever the font and scale.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    field_->setMinimumWidth(280);
    field_->setFocus();
}

QString PromptDialog::value() const {
    return field_->text();
}
QString PromptDialog::prompt() const {
    return prompt_->text();
}

}  // namespace quorvex::gui
