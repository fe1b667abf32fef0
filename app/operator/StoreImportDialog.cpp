/*
 * Takes a certificate file and a private key file from the operator and adds the pair to the
 * personal store. StoreImportDialog only collects the two paths and keeps OK disabled until both
 * fields are non-empty. importCertificateFiles reads the certificate, then reads and parses the
 * key, and calls store.add with the ui so a password can be asked for. It reports the outcome in a
 * message box and looks up the added certificate by thumbprint. importIntoPersonalStore runs the
 * dialog and the import in that order, and returns null on cancel or on any failure.
 */
#include "operator/StoreImportDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/InputFile.h"
#include "crypto/PersonalStore.h"
#include "crypto/Thumbprint.h"
#include "ui/Interaction.h"
#include "ui/common/KeyboardAccess.h"
#include "ui/common/RussianFileDialog.h"

namespace quorvex::gui {

StoreImportDialog::StoreImportDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("storeImport"));
    setWindowTitle(QStringLiteral("Импорт сертификата"));
    certificate_ = new QLineEdit(this);
    certificate_->setObjectName(QStringLiteral("certificateFile"));
    key_ = new QLineEdit(this);
    key_->setObjectName(QStringLiteral("keyFile"));
    // Each "Обзор…" names its field for a reader.
    auto* browseCertificate = new QPushButton(QStringLiteral("О&бзор…"), this);
    browseCertificate->setAccessibleName(QStringLiteral("Выбрать файл сертификата"));
    auto* browseKey = new QPushButton(QStringLiteral("Об&зор…"), this);
    browseKey->setAccessibleName(QStringLiteral("Выбрать файл закрытого ключа"));

    // Created without a parent; the dialog takes ownership once the grid is added to its layout.
    auto* grid = new QGridLayout;
    auto* certificateCaption = new QLabel(QStringLiteral("Файл &сертификата:"), this);
    certificateCaption->setBuddy(certificate_);
    grid->addWidget(certificateCaption, 0, 0);
    grid->addWidget(certificate_, 0, 1);
    grid->addWidget(browseCertificate, 0, 2);
    auto* keyCaption = new QLabel(QStringLiteral("Файл закрытого &ключа:"), this);
    keyCaption->setBuddy(key_);
    grid->addWidget(keyCaption, 1, 0);
    grid->addWidget(key_, 1, 1);
    grid->addWidget(browseKey, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    // Only the Cancel text is replaced; OK keeps its standard text.
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    // The dialog cannot shrink below what its contents need, including the 300-pixel minimum width
    // of the path fields.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    for (QLineEdit* field : {certificate_, key_}) field->setMinimumWidth(300);

    // One helper serves both "Обзор…" buttons. It writes a path only when a file was picked, so
    // cancelling the file dialog keeps the typed text.
    auto browse = [this](QLineEdit* field, const QString& title, const QStringList& filters) {
        QFileDialog dialog(this, title);
        dialog.setFileMode(QFileDialog::ExistingFile);
        makeFileDialogRussian(dialog);
        dialog.setNameFilters(filters);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            field->setText(dialog.selectedFiles().front());
    };
    connect(browseCertificate, &QPushButton::clicked, this, [this, browse] {
        browse(
            certificate_, QStringLiteral("Файл сертификата"),
            {QStringLiteral("Файлы сертификата (*.cer *.crt *.pem *.der)"), QStringLiteral("Все файлы (*)")});
    });
    connect(browseKey, &QPushButton::clicked, this, [this, browse] {
        browse(key_, QStringLiteral("Файл закрытого ключа"),
               {QStringLiteral("Файлы ключа (*.key *.pem *.der *.p8)"), QStringLiteral("Все файлы (*)")});
    });
    // Checks only that both fields are non-empty. Whether the files exist or can be read is found
    // out at import time.
    auto enable = [this] { ok_->setEnabled(!certificate_->text().isEmpty() && !key_->text().isEmpty()); };
    connect(certificate_, &QLineEdit::textChanged, this, enable);
    connect(key_, &QLineEdit::textChanged, this, enable);
    // Runs once at construction so OK starts disabled while both fields are empty.
    enable();
    prepareKeyboardAccess(this);
}

QString StoreImportDialog::certificatePath() const {
    return certificate_->text();
}

QString StoreImportDialog::keyPath() const {
    return key_->text();
}

CertificatePtr importCertificateFiles(const QString& certificatePath, const QString& keyPath,
                                      PersonalStore& store, Interaction& ui) {
    auto certificate = Certificate::fromFile(certificatePath.toStdString());
    // If the certificate cannot be read, the path is reported and nothing is added to the store.
    if (!certificate) {
        errorBox(ui, formatMessage("Не удалось прочитать сертификат из файла %s.",
                                   {certificatePath.toStdString()}));
        return nullptr;
    }
    // Only a regular file is read: a folder or a FIFO named by mistake is refused, never waited on.
    const auto bytes = readInputFile(keyPath.toStdString(), static_cast<std::size_t>(kMaxStoreFileSize));
    if (!bytes) {
        errorBox(ui, formatMessage("Не удалось прочитать файл закрытого ключа %s.", {keyPath.toStdString()}));
        return nullptr;
    }
    const auto key = privateKeyPemFromFile(*bytes);
    // A key that fails to parse is turned into KeyUnreadable, so it goes down the same error path
    // without calling store.add.
    const auto result = key ? store.add(*certificate, *key, &ui) : PersonalStore::ImportResult::KeyUnreadable;
    // A Cancelled result returns null without showing an error box.
    if (result == PersonalStore::ImportResult::Cancelled) return nullptr;
    if (result != PersonalStore::ImportResult::Imported) {
        const std::string folderProblem = storeFolderMessage(store);
        // For FolderNotPrivate, the store's folder message is used when it is non-empty. Otherwise
        // importResultMessage explains the result, and is given the key text when the key parsed.
        errorBox(ui, result == PersonalStore::ImportResult::FolderNotPrivate && !folderProblem.empty()
                         ? folderProblem
                         : importResultMessage(result,
                                               key ? std::optional<std::string_view>(*key) : std::nullopt));
        return nullptr;
    }
    infoBox(ui, importResultText(result));
    // The certificate is looked up again by the thumbprint of its DER bytes, so the caller gets
    // the store's entry. The result is null if the lookup finds nothing.
    return store.findByThumbprint(thumbprintOfDer(certificate->der()));
}

CertificatePtr importIntoPersonalStore(QWidget* owner, PersonalStore& store, Interaction& ui) {
    StoreImportDialog dialog(owner);
    // If the dialog is cancelled, null is returned before any file is read.
    if (dialog.exec() != QDialog::Accepted) return nullptr;
    return importCertificateFiles(dialog.certificatePath(), dialog.keyPath(), store, ui);
}

}  // namespace quorvex::gui
