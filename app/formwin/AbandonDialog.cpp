/*
 * Builds a confirmation with the caller's sentence above a fixed question. "Нет, продолжить"
 * rejects and "Прервать" accepts, so exec returns Accepted only when the user chooses to leave.
 */
#include "formwin/AbandonDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/KeyboardAccess.h"

namespace quorvex::gui {

AbandonDialog::AbandonDialog(const QString& sentence, QWidget* owner) : QDialog(owner), sentence_(sentence) {
    setObjectName(QStringLiteral("abandonDialog"));
    setWindowTitle(QStringLiteral("Внимание"));
    auto* layout = new QVBoxLayout(this);
    auto* first = new QLabel(sentence, this);
    first->setObjectName(QStringLiteral("sentence"));
    layout->addWidget(first);
    layout->addWidget(new QLabel(QStringLiteral("Вы действительно хотите прервать процедуру?"), this));
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* stay = new QPushButton(QStringLiteral("&Нет, продолжить"), this);
    stay->setObjectName(QStringLiteral("stay"));
    // Staying is the default button and gets the focus last, so Enter never abandons. The leave
    // button has auto-default turned off, so focusing it does not make it the default.
    stay->setDefault(true);
    auto* leave = new QPushButton(QStringLiteral("П&рервать"), this);
    leave->setObjectName(QStringLiteral("abandon"));
    leave->setAutoDefault(false);
    row->addWidget(stay);
    row->addWidget(leave);
    layout->addLayout(row);
    connect(stay, &QPushButton::clicked, this, &QDialog::reject);
    connect(leave, &QPushButton::clicked, this, &QDialog::accept);
    prepareKeyboardAccess(this);
    stay->setFocus();
}

}  // namespace quorvex::gui
