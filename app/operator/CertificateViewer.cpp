/*
 * Shows a certificate's fields in a read-only two-column table, with a text pane below that holds
 * the selected row's whole value. The constructor gets the rows from certificateViewFields and
 * stores each value twice: flattened onto one line for the table cell, and unchanged under
 * Qt::UserRole. A currentCellChanged handler copies the unchanged value into the pane.
 * viewCertificate is the modal entry point and does nothing for a null certificate.
 */
#include "operator/CertificateViewer.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include "operator/CertificateViewFields.h"
#include "ui/common/KeyboardAccess.h"

namespace quorvex::gui {
namespace {
// The conversion uses the string's explicit size, so bytes are read as UTF-8 up to that length
// rather than up to a terminator.
QString text(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
}  // namespace

CertificateViewer::CertificateViewer(const CertificatePtr& certificate, QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Просмотр сертификата"));
    setObjectName(QStringLiteral("certificateViewer"));
    // A null certificate gives an empty field list, so the table gets zero rows and the pane stays
    // empty.
    const auto fields =
        certificate ? certificateViewFields(*certificate) : std::vector<CertificateViewField>{};

    table_ = new QTableWidget(int(fields.size()), 2, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Поле"), QStringLiteral("Значение")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int row = 0; row < int(fields.size()); ++row) {
        table_->setItem(row, 0, new QTableWidgetItem(text(fields[std::size_t(row)].name)));
        // The list shows a multi-line value (a name's components) on one line;
        // the pane below shows it line by line.
        QString value = text(fields[std::size_t(row)].value);
        // Example: the value "CN=A\nO=B\n" becomes "CN=A, O=B"; SkipEmptyParts drops the empty
        // piece after the trailing newline.
        auto* item = new QTableWidgetItem(
            value.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral(", ")));
        // The unflattened text stays on the item so the detail pane can show the line breaks that
        // the table cell lost.
        item->setData(Qt::UserRole, value);
        table_->setItem(row, 1, item);
    }
    table_->resizeColumnToContents(0);

    detail_ = new QPlainTextEdit(this);
    detail_->setReadOnly(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Only the row argument is used. A row of -1 (no current cell) clears the pane.
    connect(table_, &QTableWidget::currentCellChanged, this, [this](int row) {
        QTableWidgetItem* item = row >= 0 ? table_->item(row, 1) : nullptr;
        detail_->setPlainText(item ? item->data(Qt::UserRole).toString() : QString());
    });
    // The handler is already connected, so selecting the first row here fills the pane before the
    // dialog opens.
    if (!fields.empty()) table_->setCurrentCell(0, 0);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    table_->setAccessibleName(QStringLiteral("Поля сертификата"));
    detail_->setAccessibleName(QStringLiteral("Значение поля"));
    prepareKeyboardAccess(this);

    auto* layout = new QVBoxLayout(this);
    // The stretch factors 3 and 2 split any extra height 3:2 between the list and the pane.
    layout->addWidget(table_, 3);
    layout->addWidget(detail_, 2);
    layout->addWidget(buttons);
    resize(620, 520);
}

void viewCertificate(QWidget* owner, const CertificatePtr& certificate) {
    if (!certificate) return;
    CertificateViewer viewer(certificate, owner);
    // The call blocks until the viewer is closed. The viewer lives on this stack frame.
    viewer.exec();
}

}  // namespace quorvex::gui
