#include "crypto/Certificate.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include "common/InputFile.h"
#include "common/OpenSslPtr.h"

#include <fstream>
#include <iterator>

#include "common/Base64.h"
#include "crypto/CryptoErrors.h"
#include "crypto/GostEngine.h"
#include "ui/Interaction.h"

namespace quorvex {

namespace {

constexpr int kPasswordAttempts = 3;

std::optional<std::string> encodeDer(const X509* x509) {
    return derOf(x509, i2d_X509);
}

bool looksLikePem(std::string_view bytes) {
    return bytes.find("-----BEGIN") != std::string_view::npos;
}

// Supplies a known password to OpenSSL, or refuses so that it never prompts
// on the terminal by itself.
struct PasswordSource {
    const std::string* password = nullptr;
};

int passwordCallback(char* buffer, int size, int /*rwflag*/, void* userData) {
    auto* source = static_cast<PasswordSource*>(userData);
    if (!source || !source->password) return -1;
    const std::string& password = *source->password;
    if (password.size() > static_cast<std::size_t>(size)) return -1;
    std::copy(password.begin(), password.end(), buffer);
    return static_cast<int>(password.size());
}

EvpPkeyPtr readKey(std::string_view pem, const std::string* password) {
    BioPtr bio = memoryBio(pem.data(), pem.size());
    if (!bio) return nullptr;
    PasswordSource source{password};
    EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, passwordCallback, &source));
    ERR_clear_error();
    return key;
}

}  // namespace

Certificate::Certificate(X509Ptr x509, std::string der) : x509_(std::move(x509)), der_(std::move(der)) {}

std::shared_ptr<Certificate> Certificate::fromDer(std::string_view der) {
    gostEngine();
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    if (der.empty() || der.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ERR_clear_error();
    // Trailing bytes mean this was not one DER certificate.
    if (!x509 || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return nullptr;
    return std::shared_ptr<Certificate>(new Certificate(std::move(x509), std::string(der)));
}

std::shared_ptr<Certificate> Certificate::fromX509(const X509* certificate) {
    if (!certificate) return nullptr;
    auto der = encodeDer(certificate);
    if (!der) return nullptr;
    return fromDer(*der);
}

std::shared_ptr<Certificate> Certificate::fromBytes(std::string_view bytes) {
    gostEngine();
    if (auto certificate = fromDer(bytes)) return certificate;
    if (looksLikePem(bytes)) {
        BioPtr bio = memoryBio(bytes.data(), bytes.size());
        X509Ptr x509(PEM_read_bio_X509(bio.get(), nullptr, passwordCallback, nullptr));
        ERR_clear_error();
        if (!x509) return nullptr;
        return fromX509(x509.get());
    }
    if (auto der = decodeBase64Text(bytes)) return fromDer(*der);
    return nullptr;
}

std::shared_ptr<Certificate> Certificate::fromFile(const std::filesystem::path& path) {
    auto bytes = readInputFile(path);
    if (!bytes) return nullptr;
    return fromBytes(*bytes);
}

void Certificate::setKeyProviderInfo(std::optional<KeyProviderInfo> info) {
    std::lock_guard lock(keyMutex_);
    keyInfo_ = std::move(info);
    key_.reset();
}

Result<EVP_PKEY*> Certificate::privateKey(Interaction* ui) const {
    std::lock_guard lock(keyMutex_);
    if (key_) return key_.get();
    if (!keyInfo_) return cryptoError(crypto_error::kBadKeyset);
    std::string prompt = "Введите пароль закрытого ключа";
    if (auto name = subjectCommonName(); !name.empty()) prompt += " сертификата \"" + name + "\"";
    prompt += ":";
    auto key = loadPrivateKeyFile(keyInfo_->keyFile, ui, prompt);
    if (!key) return key.error();
    if (X509_check_private_key(x509_.get(), key->get()) != 1) {
        ERR_clear_error();
        return cryptoError(crypto_error::kBadKey);
    }
    key_ = std::move(key).value();
    return key_.get();
}

std::string Certificate::subjectCommonName() const {
    const X509_NAME* subject = X509_get_subject_name(x509_.get());
    int index = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (index < 0) return {};
    return utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index))).value_or("");
}

bool isEncryptedPrivateKeyPem(std::string_view pem) {
    return pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
           pem.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
}

Result<EvpPkeyPtr> loadPrivateKeyPem(std::string_view pem, Interaction* ui, std::string_view prompt) {
    gostEngine();
    if (!isEncryptedPrivateKeyPem(pem)) {
        EvpPkeyPtr key = readKey(pem, nullptr);
        if (!key) return cryptoError(crypto_error::kBadKeyset);
        return key;
    }
    if (!ui) return cryptoError(crypto_error::kSilentContext);
    for (int attempt = 0; attempt < kPasswordAttempts; ++attempt) {
        std::optional<std::string> password =
            ui->askPassword(attempt == 0 ? std::string(prompt) : "Неверный пароль. " + std::string(prompt));
        if (!password) return cryptoError(crypto_error::kCancelledByUser);
        EvpPkeyPtr key = readKey(pem, &*password);
        OPENSSL_cleanse(password->data(), password->size());
        if (key) return key;
    }
    return cryptoError(crypto_error::kWrongPassword);
}

Result<EvpPkeyPtr> loadPrivateKeyFile(const std::filesystem::path& path, Interaction* ui,
                                      std::string_view prompt) {
    auto pem = readInputFile(path);
    if (!pem) return cryptoError(crypto_error::kBadKeyset);
    auto key = loadPrivateKeyPem(*pem, ui, prompt);
    OPENSSL_cleanse(pem->data(), pem->size());
    return key;
}

}  // namespace quorvex
