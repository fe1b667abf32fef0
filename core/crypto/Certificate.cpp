#include "crypto/Certificate.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include "common/InputBudgets.h"
#include "common/InputFile.h"
#include "common/OpenSslPtr.h"

#include <fstream>
#include <iterator>

#include "common/Base64.h"
#include "crypto/CryptoErrors.h"
#include "crypto/GostEngine.h"
#include "ui/DisplayText.h"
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
    if (der.empty() ||
        static_cast<std::int64_t>(der.size()) > inputBudget(BudgetedInput::Certificate).maxBytes)
        return nullptr;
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
    // Past its budget a certificate is not decoded at all, in any of its forms.
    if (static_cast<std::int64_t>(bytes.size()) > inputBudget(BudgetedInput::Certificate).maxTextBytes)
        return nullptr;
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
    // Shown on terminals and in prompts: cleaned like every text from outside.
    return displayText(utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index))).value_or(""), 0);
}

namespace {

using Pbe2ParamPtr = OpenSslPtr<PBE2PARAM, PBE2PARAM_free>;
using Pbkdf2ParamPtr = OpenSslPtr<PBKDF2PARAM, PBKDF2PARAM_free>;
using PbeParamPtr = OpenSslPtr<PBEPARAM, PBEPARAM_free>;
using ScryptParamsPtr = OpenSslPtr<SCRYPT_PARAMS, SCRYPT_PARAMS_free>;
using Pkcs8InfoPtr = OpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;

std::optional<std::uint64_t> unsignedOf(const ASN1_INTEGER* value) {
    std::uint64_t out = 0;
    if (!value || ASN1_INTEGER_get_uint64(&out, value) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return out;
}

// Saturating product, so that a hostile N·r·p cannot wrap below the bound.
std::uint64_t product(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

// The rounds the encryption scheme of an EncryptedPrivateKeyInfo demands.
std::optional<std::uint64_t> derivationRounds(const X509_SIG* info) {
    const X509_ALGOR* scheme = nullptr;
    X509_SIG_get0(info, &scheme, nullptr);
    if (!scheme || !scheme->parameter) return std::nullopt;
    const int nid = OBJ_obj2nid(scheme->algorithm);
    if (nid == NID_pbes2) {
        Pbe2ParamPtr pbes2(
            static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), scheme->parameter)));
        if (!pbes2 || !pbes2->keyfunc || !pbes2->keyfunc->parameter) return std::nullopt;
        const int kdf = OBJ_obj2nid(pbes2->keyfunc->algorithm);
        if (kdf == NID_id_pbkdf2) {
            Pbkdf2ParamPtr pbkdf2(static_cast<PBKDF2PARAM*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbes2->keyfunc->parameter)));
            if (!pbkdf2) return std::nullopt;
            return unsignedOf(pbkdf2->iter);
        }
        if (kdf == NID_id_scrypt) {
            ScryptParamsPtr scrypt(static_cast<SCRYPT_PARAMS*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), pbes2->keyfunc->parameter)));
            if (!scrypt) return std::nullopt;
            const auto n = unsignedOf(scrypt->costParameter);
            const auto r = unsignedOf(scrypt->blockSize);
            const auto p = unsignedOf(scrypt->parallelizationParameter);
            if (!n || !r || !p) return std::nullopt;
            return product(product(*n, *r), *p);
        }
        return std::nullopt;
    }
    // PBES1 and the PKCS #12 schemes: a salt and an iteration count.
    PbeParamPtr pbes1(
        static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), scheme->parameter)));
    if (!pbes1) return std::nullopt;
    return unsignedOf(pbes1->iter);
}

X509SigPtr encryptedKeyInfo(std::string_view pem) {
    BioPtr bio = memoryBio(pem.data(), pem.size());
    X509SigPtr info(bio ? PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    return info;
}

// One derivation: the key decrypted once, then decoded from its plain form.
EvpPkeyPtr decryptKey(const X509_SIG* info, const std::string& password) {
    Pkcs8InfoPtr plain(PKCS8_decrypt(info, password.data(), static_cast<int>(password.size())));
    EvpPkeyPtr key(plain ? EVP_PKCS82PKEY(plain.get()) : nullptr);
    ERR_clear_error();
    return key;
}

}  // namespace

std::optional<std::uint64_t> privateKeyDerivationRounds(std::string_view pem) {
    if (!isEncryptedPrivateKeyPem(pem)) return 0;
    if (X509SigPtr info = encryptedKeyInfo(pem)) return derivationRounds(info.get());
    // A traditional encrypted PEM key derives its key with one MD5 round.
    return 1;
}

std::string keyDerivationRefusalText(std::uint64_t rounds) {
    return "Файл закрытого ключа требует " + countText(rounds) +
           " итераций для проверки пароля, больше допустимого (" + countText(kMaxKeyDerivationRounds) +
           "). Такой ключ не открывается: пересохраните его с меньшим числом итераций.";
}

bool isEncryptedPrivateKeyPem(std::string_view pem) {
    return pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
           pem.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
}

Result<EvpPkeyPtr> loadPrivateKeyPem(std::string_view pem, Interaction* ui, std::string_view prompt) {
    if (static_cast<std::int64_t>(pem.size()) > inputBudget(BudgetedInput::KeyFile).maxBytes)
        return cryptoError(crypto_error::kBadKeyset);
    gostEngine();
    if (!isEncryptedPrivateKeyPem(pem)) {
        EvpPkeyPtr key = readKey(pem, nullptr);
        if (!key) return cryptoError(crypto_error::kBadKeyset);
        return key;
    }
    // The cost is judged before any password is asked or any round derived.
    const X509SigPtr info = encryptedKeyInfo(pem);
    if (info) {
        const auto rounds = derivationRounds(info.get());
        if (!rounds) return cryptoError(crypto_error::kBadKeyset);
        if (*rounds > kMaxKeyDerivationRounds) return cryptoError(crypto_error::kKeyTooCostly);
    }
    if (!ui) return cryptoError(crypto_error::kSilentContext);
    for (int attempt = 0; attempt < kPasswordAttempts; ++attempt) {
        std::optional<std::string> password =
            ui->askPassword(attempt == 0 ? std::string(prompt) : "Неверный пароль. " + std::string(prompt));
        if (!password) return cryptoError(crypto_error::kCancelledByUser);
        EvpPkeyPtr key = info ? decryptKey(info.get(), *password) : readKey(pem, &*password);
        OPENSSL_cleanse(password->data(), password->size());
        if (key) return key;
    }
    return cryptoError(crypto_error::kWrongPassword);
}

Result<EvpPkeyPtr> loadPrivateKeyFile(const std::filesystem::path& path, Interaction* ui,
                                      std::string_view prompt) {
    auto pem = readInputFile(path, static_cast<std::size_t>(inputBudget(BudgetedInput::KeyFile).maxBytes));
    if (!pem) return cryptoError(crypto_error::kBadKeyset);
    auto key = loadPrivateKeyPem(*pem, ui, prompt);
    OPENSSL_cleanse(pem->data(), pem->size());
    return key;
}

}  // namespace quorvex
