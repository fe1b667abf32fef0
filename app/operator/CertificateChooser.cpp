/*
 * Lists the personal store's operator-capable certificates in a four-column tree and hands back
 * the one chosen. Each row keeps its index into candidates_ under Qt::UserRole, and chosenOrNull
 * maps the current row back to a certificate through it. Once offerImport is given an import
 * function, the hidden import button appears. A successful import reloads the candidates through
 * relist_ and refills the list with the new certificate selected. chooseOperatorCertificate offers
 * import only when an Interaction is passed, and returns a certificate only if the dialog was
 * accepted.
 */
#include "operator/CertificateChooser.h"

#include <openssl/x509.h>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/OpenSslPtr.h"
#include "crypto/OperatorCertificateFilter.h"
#include "crypto/PersonalStore.h"
#include "crypto/Thumbprint.h"
#include "forms/CertificateDate.h"
#include "operator/CertificateViewer.h"
#include "operator/StoreImportDialog.h"
#include "ui/common/KeyboardAccess.h"

namespace quorvex::gui {
namespace {

QString text(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString commonName(X509_NAME* name) {
    // Only the first common-name entry is used. A name without one, or whose value cannot be
    // converted to UTF-8, gives an empty string.
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at < 0) return {};
    const auto utf8 = utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    return utf8 ? QString::fromStdString(*utf8) : QString();
}

}  // namespace

std::vector<CertificatePtr> operatorCertificateCandidates(const PersonalStore& store) {
    std::vector<CertificatePtr> out;
    // Keeps the store's order and only the certificates that isOperatorCertificateCandidate
    // accepts.
    for (const auto& c : store.certificates())
        if (isOperatorCertificateCandidate(c.get())) out.push_back(c);
    return out;
}

CertificateChooser::CertificateChooser(const std::vector<CertificatePtr>& candidates, QWidget* owner)
    : QDialog(owner), candidates_(candidates) {
    setWindowTitle(QStringLiteral("Выберите сертификат"));
    setObjectName(QStringLiteral("certificateChooser"));

    none_ = new QLabel(QStringLiteral("Нет сертификатов, подходящих для работы оператора."), this);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setObjectName(QStringLiteral("certificates"));
    list_->setAccessibleName(QStringLiteral("Сертификаты"));
    // A long owner name is cut in the middle (the full text is its tip), so
    // the other columns stay in view.
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setHeaderLabels({QStringLiteral("Кому выдан"), QStringLiteral("Кем выдан"),
                            QStringLiteral("Действителен по"), QStringLiteral("Отпечаток")});

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QDialogButtonBox::Ok);
    view_ = buttons->addButton(QStringLiteral("Прос&мотр"), QDialogButtonBox::ActionRole);
    import_ = buttons->addButton(QStringLiteral("&Импорт…"), QDialogButtonBox::ActionRole);
    import_->setObjectName(QStringLiteral("import"));
    import_->hide();
    buttons->addButton(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Отмена"));
    // OK and view are enabled only while a row is current; with no candidates both stay disabled.
    auto enable = [this] {
        const bool any = list_->currentItem() != nullptr;
        ok_->setEnabled(any);
        view_->setEnabled(any);
    };
    connect(list_, &QTreeWidget::currentItemChanged, this, enable);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(view_, &QPushButton::clicked, this, [this] { viewCertificate(this, chosenOrNull()); });
    connect(import_, &QPushButton::clicked, this, [this] {
        // A cancelled or failed import returns null and leaves the list alone. Without relist_ the
        // list is refilled from the old candidates, so the new certificate is selected only if it
        // was already among them.
        if (!importFiles_) return;
        CertificatePtr added = importFiles_(this);
        if (!added) return;
        if (relist_) candidates_ = relist_();
        fill(added);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The first fill runs before enable, so the buttons reflect the row it selects.
    fill(nullptr);
    enable();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(none_);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    resize(640, 320);
    prepareKeyboardAccess(this);
}

void CertificateChooser::offerImport(std::function<CertificatePtr(QWidget*)> import,
                                     std::function<std::vector<CertificatePtr>()> candidates) {
    importFiles_ = std::move(import);
    relist_ = std::move(candidates);
    import_->setVisible(bool(importFiles_));
}

void CertificateChooser::fill(const CertificatePtr& select) {
    list_->clear();
    QTreeWidgetItem* selected = nullptr;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        X509* x = candidates_[i]->x509();
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, commonName(X509_get_subject_name(x)));
        item->setText(1, commonName(X509_get_issuer_name(x)));
        // A missing date or thumbprint leaves its cell empty.
        item->setText(2, text(formatCertificateDate(X509_get0_notAfter(x)).value_or("")));
        item->setText(3, text(certificateThumbprintHex(candidates_[i].get()).value_or("")));
        item->setData(0, Qt::UserRole, qulonglong(i));
        // Rows are matched by DER encoding, so a re-listed object for the same certificate is
        // still found.
        if (select && candidates_[i]->der() == select->der()) selected = item;
    }
    // Each column as wide as its contents, but none wider than a third of the
    // list: the thumbprint and the dates stay visible beside a long name.
    list_->header()->resizeSections(QHeaderView::ResizeToContents);
    // Each column but the last is capped at a third of the viewport, with 600 pixels as the
    // minimum base: a viewport of 900 gives 300, one of 450 gives 200. The thumbprint column is
    // not capped.
    const int widest = std::max(list_->viewport()->width(), 600) / 3;
    for (int column = 0; column < list_->columnCount() - 1; ++column)
        list_->setColumnWidth(column, std::min(list_->columnWidth(column), widest));
    // Every cell's tooltip holds its full text, since long texts are cut in the middle.
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        for (int column = 0; column < list_->columnCount(); ++column)
            list_->topLevelItem(i)->setToolTip(column, list_->topLevelItem(i)->text(column));
    // Without a match the first row is selected; an empty list has no current row, so OK stays
    // disabled.
    if (!selected && list_->topLevelItemCount() > 0) selected = list_->topLevelItem(0);
    if (selected) list_->setCurrentItem(selected);
    // The "no certificates" line shows only when the candidate list is empty.
    none_->setVisible(candidates_.empty());
}

CertificatePtr CertificateChooser::chosenOrNull() const {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item) return nullptr;
    const auto index = std::size_t(item->data(0, Qt::UserRole).toULongLong());
    // An index outside the current candidates gives null rather than a wrong certificate.
    return index < candidates_.size() ? candidates_[index] : nullptr;
}

CertificatePtr CertificateChooser::chosen() const {
    // Cancel, Escape or closing the window all give null; only an accepted dialog returns the
    // current row's certificate.
    return result() == QDialog::Accepted ? chosenOrNull() : nullptr;
}

CertificatePtr chooseOperatorCertificate(QWidget* owner, PersonalStore& store, Interaction* ui) {
    CertificateChooser chooser(operatorCertificateCandidates(store), owner);
    // Import needs `ui` for its own dialogs; imported certificates go into `store`, and the
    // candidates are then recomputed from that store.
    if (ui)
        chooser.offerImport([&store, ui](QWidget* over) { return importIntoPersonalStore(over, store, *ui); },
                            [&store] { return operatorCertificateCandidates(store); });
    chooser.exec();
    return chooser.chosen();
}

}  // namespace quorvex::gui
