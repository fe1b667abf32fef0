#pragma once
#include <QDialog>
#include <vector>

#include "crypto/Certificate.h"

class QTreeWidget;
class QPushButton;

namespace quorvex {
class PersonalStore;
}

namespace quorvex::gui {

// Our certificate chooser, "Выберите сертификат": the certificates of the
// personal store that can serve as operator certificates (client
// authentication and secure e-mail, GOST R 34.10-2012, a reachable key).
class CertificateChooser : public QDialog {
    Q_OBJECT
public:
    CertificateChooser(const std::vector<CertificatePtr>& candidates, QWidget* owner = nullptr);

    // The certificate selected when the dialog was accepted; null otherwise.
    CertificatePtr chosen() const;
    // The selected certificate, whatever the dialog's result.
    CertificatePtr chosenOrNull() const;

    QTreeWidget* list() const { return list_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* viewButton() const { return view_; }

private:
    std::vector<CertificatePtr> candidates_;
    QTreeWidget* list_;
    QPushButton* ok_;
    QPushButton* view_;
};

// The personal store's operator certificate candidates, in the store's order.
std::vector<CertificatePtr> operatorCertificateCandidates(const PersonalStore& store);

// Shows the chooser over the personal store; null when cancelled.
CertificatePtr chooseOperatorCertificate(QWidget* owner, const PersonalStore& store);

}  // namespace quorvex::gui
