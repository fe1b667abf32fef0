#include "request/ReviewDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/common/CellControl.h"

namespace quorvex::gui {

namespace {
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
}  // namespace

ReviewDialog::ReviewDialog(const RequestReview& review, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("reviewDialog"));
    setWindowTitle(QStringLiteral("Данные запроса пользователя"));
    resize(684, 465);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto addLine = [&](int row, int column, const QString& caption, const char* name,
                       const std::string& value) {
        grid->addWidget(new QLabel(caption, this), row, column);
        auto* label = new QLabel(qs(value), this);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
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
    grid->addWidget(carrier, 2, 2, 1, 2);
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
    table_->setColumnWidth(0, 160);
    table_->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < int(review.rows.size()); ++row) {
        table_->setItem(row, 0, new QTableWidgetItem(qs(review.rows[row].parameter)));
        table_->setItem(row, 1, new QTableWidgetItem(qs(review.rows[row].value)));
    }
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) { showRowValue(row); });
    layout->addWidget(table_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("Данные верны"), this);
    ok->setObjectName(QStringLiteral("confirm"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString ReviewDialog::labelText(const char* objectName) const {
    auto* label = findChild<QLabel*>(QString::fromLatin1(objectName));
    return label ? label->text() : QString();
}

void ReviewDialog::showRowValue(int row) {
    if (row < 0 || row >= table_->rowCount()) return;
    QTableWidgetItem* item = table_->item(row, 1);
    if (!item || item->text().isEmpty()) return;
    CellPopup popup(item->text(), this);
    popup.exec();
}

}  // namespace quorvex::gui
