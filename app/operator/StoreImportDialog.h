#pragma once
#include <QDialog>

#include "crypto/Certificate.h"

class QLineEdit;
class QPushButton;

namespace quorvex {
class Interaction;
class PersonalStore;
}  // namespace quorvex

namespace quorvex::gui {

// "Импорт сертификата": a certificate file and its private key file, each
// typed or chosen with "Обзор…"; OK only when both are named.
class StoreImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit StoreImportDialog(QWidget* owner = nullptr);

    QString certificatePath() const;
    QString keyPath() const;
    QLineEdit* certificateField() const { return certificate_; }
    QLineEdit* keyField() const { return key_; }
    QPushButton* okButton() const { return ok_; }

private:
    QLineEdit* certificate_;
    QLineEdit* key_;
    QPushButton* ok_;
};

// Adds a certificate and its key (PEM or DER; an encrypted key asks for its
// password through `ui`) to the personal store, as `quorvex-cli store import`
// does, and says how it went. The files come from the dialog above. Returns
// the stored certificate, or null when nothing was added.
CertificatePtr importCertificateFiles(const QString& certificatePath, const QString& keyPath,
                                      PersonalStore& store, Interaction& ui);
CertificatePtr importIntoPersonalStore(QWidget* owner, PersonalStore& store, Interaction& ui);

}  // namespace quorvex::gui
