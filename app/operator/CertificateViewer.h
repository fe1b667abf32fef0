#pragma once
#include <QDialog>

#include "crypto/Certificate.h"

class QPlainTextEdit;
class QTableWidget;

namespace quorvex::gui {

// Our certificate viewer, "Просмотр сертификата": the certificate's fields in
// a list and the selected field's whole value below, selectable for copying.
class CertificateViewer : public QDialog {
    Q_OBJECT
public:
    CertificateViewer(const CertificatePtr& certificate, QWidget* owner = nullptr);

    QTableWidget* fieldTable() const { return table_; }
    QPlainTextEdit* detail() const { return detail_; }

private:
    QTableWidget* table_;
    QPlainTextEdit* detail_;
};

void viewCertificate(QWidget* owner, const CertificatePtr& certificate);

}  // namespace quorvex::gui
