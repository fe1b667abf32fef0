#pragma once
#include <QDialog>
#include <functional>
#include <vector>

#include "crypto/Certificate.h"

class QLabel;
class QTreeWidget;
class QPushButton;

namespace quorvex {
class Interaction;
class PersonalStore;
}  // namespace quorvex

namespace quorvex::gui {

// Our certificate chooser, "Выберите сертификат": the certificates of the
// personal store that can serve as operator certificates (client
// authentication and secure e-mail, GOST R 34.10-2012, a reachable key).
class CertificateChooser : public QDialog {
    Q_OBJECT
public:
    CertificateChooser(const std::vector<CertificatePtr>& candidates, QWidget* owner = nullptr);

    // "Импорт…": `import` adds files to the store and returns the added
    // certificate (null when none); the list is then re-read with
    // `candidates` and the added certificate selected when it fits.
    void offerImport(std::function<CertificatePtr(QWidget* owner)> import,
                     std::function<std::vector<CertificatePtr>()> candidates);

    // The certificate selected when the dialog was accepted; null otherwise.
    CertificatePtr chosen() const;
    // The selected certificate, whatever the dialog's result.
    CertificatePtr chosenOrNull() const;

    QTreeWidget* list() const { return list_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* viewButton() const { return view_; }
    QPushButton* importButton() const { return import_; }

private:
    void fill(const CertificatePtr& select);

    std::vector<CertificatePtr> candidates_;
    QTreeWidget* list_;
    QLabel* none_;
    QPushButton* ok_;
    QPushButton* view_;
    QPushButton* import_;
    std::function<CertificatePtr(QWidget*)> importFiles_;
    std::function<std::vector<CertificatePtr>()> relist_;
};

// The personal store's operator certificate candidates, in the store's order.
std::vector<CertificatePtr> operatorCertificateCandidates(const PersonalStore& store);

// Shows the chooser over the personal store, with "Импорт…" when `ui` is
// given (it asks a key's password); null when cancelled.
CertificatePtr chooseOperatorCertificate(QWidget* owner, PersonalStore& store, Interaction* ui = nullptr);

}  // namespace quorvex::gui
