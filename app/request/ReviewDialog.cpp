/*
 * Shows a request's data for confirmation. Captioned value lines sit on top, a two-column
 * parameter table in the middle, and "Данные верны" and "Отмена" at the bottom, mapped to accept
 * and reject. A click, Space or F2 opens a row's value in a CellPopup. An event filter on the
 * table handles those keys and swallows Enter. A focusChanged handler makes the confirm button the
 * default only while focus is outside the table, so an Enter pressed on a row never accepts the
 * dialog.
 */
#include "request/ReviewDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/common/CellControl.h"
#include "ui/common/KeyboardAccess.h"

namespace quorvex::gui {

namespace {
QString qs(const std::string& text) {
    // fromStdString reads the bytes as UTF-8.
    return QString::fromStdString(text);
}
}  // namespace

ReviewDialog::ReviewDialog(const RequestReview& review, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("reviewDialog"));
    setWindowTitle(QStringLiteral("Данные запроса пользователя"));
    resize(684, 465);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // A reader hears each value with its caption: the caption is the value's
    // buddy and the value's name says both.
    auto addLine = [&](int row, int column, const QString& caption, const char* name,
                       const std::string& value) {
        auto* captionLabel = new QLabel(caption, this);
        grid->addWidget(captionLabel, row, column);
        auto* label = new QLabel(qs(value), this);
        // The object name lets labelText find this value later.
        label->setObjectName(QString::fromLatin1(name));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Example: the caption "Номер заявки:" with the value "123" gives the accessible name
        // "Номер заявки: 123".
        label->setAccessibleName(caption + QLatin1Char(' ') + qs(value));
        captionLabel->setBuddy(label);
        grid->addWidget(label, row, column + 1);
    };
    addLine(0, 0, QStringLiteral("Номер заявки:"), "requestNumber", review.requestNumber);
    addLine(1, 0, QStringLiteral("Тип подписи:"), "signatureType", review.signatureType);
    addLine(2, 0, QStringLiteral("Экспорт ключа:"), "keyExport", review.keyExport);
    addLine(0, 2, QStringLiteral("Криптопровайдер:"), "cryptoProvider", review.cryptoProvider);
    addLine(1, 2, QStringLiteral("ГОСТ:"), "gostVariant", review.gostVariant);
    auto* carrier = new QLabel(qs(review.keyCarrier), this);
    carrier->setObjectName(QStringLiteral("keyCarrier"));
    carrier->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The carrier line has no caption on screen; a reader still says what it is.
    carrier->setAccessibleName(QStringLiteral("Ключевой носитель: ") + qs(review.keyCarrier));
    // Spans columns 2 and 3 of row 2, the place a caption and value pair would otherwise take, and
    // is right-aligned there.
    grid->addWidget(carrier, 2, 2, 1, 2);
    // The two value columns, 1 and 3, share spare width equally.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    table_ = new QTableWidget(int(review.rows.size()), 2, this);
    table_->setObjectName(QStringLiteral("parameters"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Параметр"), QStringLiteral("Значение")});
    table_->verticalHeader()->hide();
    table_->setShowGrid(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The parameter column is fixed at 160 pixels; the value column stretches to fill the rest.
    table_->setColumnWidth(0, 160);
    table_->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < int(review.rows.size()); ++row) {
        table_->setItem(row, 0, new QTableWidgetItem(qs(review.rows[row].parameter)));
        table_->setItem(row, 1, new QTableWidgetItem(qs(review.rows[row].value)));
    }
    table_->setAccessibleName(QStringLiteral("Параметры запроса"));
    // With tab navigation off, Tab leaves the table for the buttons instead of moving from cell to
    // cell.
    table_->setTabKeyNavigation(false);
    // Starting on row 0 gives Space and F2 a current row at once. An empty table has no current
    // row, and showRowValue rejects -1.
    if (table_->rowCount() > 0) table_->setCurrentCell(0, 0);
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) { showRowValue(row); });
    // Space or F2 opens the current row's value from the keyboard; Enter in
    // the table is kept from confirming the data.
    table_->installEventFilter(this);
    layout->addWidget(table_);
    auto* hint =
        new QLabel(QStringLiteral("Щелчок по строке, Пробел или F2 — значение крупно, по знакам"), this);
    hint->setObjectName(QStringLiteral("cellHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("Данные &верны"), this);
    ok->setObjectName(QStringLiteral("confirm"));
    ok->setDefault(true);
    confirm_ = ok;
    auto* cancel = new QPushButton(QStringLiteral("&Отмена"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // "Данные верны" is the default button only while the focus is outside the
    // table: Enter on a row must not start key generation.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Only focus moves inside this dialog's window count. Focus on the table or any child of
        // it clears the default flag.
        if (now && now->window() == this) confirm_->setDefault(now != table_ && !table_->isAncestorOf(now));
    });
    chainTabOrder({table_, ok, cancel});
    prepareKeyboardAccess(this);
    table_->setFocus();
    // The dialog is not shown yet, so focusChanged may not fire for the setFocus above. The flag
    // is therefore cleared here directly, matching the table's initial focus.
    confirm_->setDefault(false);
}

bool ReviewDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Any modifier other than the keypad one, such as Shift+Space, passes through untouched.
        // Keypad Enter carries KeypadModifier and is still caught.
        if (key->modifiers() & ~Qt::KeypadModifier) return QDialog::eventFilter(watched, event);
        switch (key->key()) {
            case Qt::Key_Space:
            case Qt::Key_F2:
                showRowValue(table_->currentRow());
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Consumed here so Enter on a row never reaches the dialog's default-button
                // handling.
                return true;
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString ReviewDialog::labelText(const char* objectName) const {
    // Finds a value label by the object name given in addLine. An unknown name yields an empty
    // string.
    auto* label = findChild<QLabel*>(QString::fromLatin1(objectName));
    return label ? label->text() : QString();
}

void ReviewDialog::showRowValue(int row) {
    if (row < 0 || row >= table_->rowCount()) return;
    QTableWidgetItem* item = table_->item(row, 1);
    // A row with a missing or empty value opens no popup.
    if (!item || item->text().isEmpty()) return;
    // Next to its row, in screen coordinates.
    QRect rowRect = table_->visualRect(table_->model()->index(row, 0))
                        .united(table_->visualRect(table_->model()->index(row, 1)));
    // Only the top-left corner is mapped to screen coordinates; the rectangle keeps its size.
    rowRect.moveTopLeft(table_->viewport()->mapToGlobal(rowRect.topLeft()));
    CellPopup popup(item->text(), this, rowRect);
    // The popup is modal, and this method returns when it closes.
    popup.exec();
}

}  // namespace quorvex::gui
