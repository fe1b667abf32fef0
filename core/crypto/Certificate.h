#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/OpenSslPtr.h"
#include "common/Result.h"

namespace quorvex {

class Interaction;

// Where the private key behind a certificate lives: the counterpart of a
// provider's key-provider information. The personal store attaches it.
struct KeyProviderInfo {
    std::filesystem::path keyFile;  // PKCS #8 PEM, possibly encrypted
    bool encrypted = false;
};

// One decoded X.509 certificate with its DER encoding and, when it came from
// the personal store, the whereabouts of its private key. Shared between
// holders through CertificatePtr; the loaded private key is kept with the
// certificate so that its password is asked only once.
class Certificate {
public:
    // Reads DER, PEM or Base64 text of DER (line breaks allowed); nullptr when
    // the bytes hold no certificate.
    [[nodiscard]] static std::shared_ptr<Certificate> fromBytes(std::string_view bytes);
    [[nodiscard]] static std::shared_ptr<Certificate> fromDer(std::string_view der);
    // Takes a reference of its own to the given certificate.
    [[nodiscard]] static std::shared_ptr<Certificate> fromX509(const X509* certificate);
    [[nodiscard]] static std::shared_ptr<Certificate> fromFile(const std::filesystem::path& path);

    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    X509* x509() const { return x509_.get(); }
    const std::string& der() const { return der_; }

    const std::optional<KeyProviderInfo>& keyProviderInfo() const { return keyInfo_; }
    void setKeyProviderInfo(std::optional<KeyProviderInfo> info);

    // The private key named by the key-provider information, loaded on first
    // use (asking its password through `ui` when it is encrypted) and kept.
    // Fails with a crypto_error number. The key stays owned by the certificate.
    [[nodiscard]] Result<EVP_PKEY*> privateKey(Interaction* ui) const;

    // The subject's common name (UTF-8), or "" when it has none.
    std::string subjectCommonName() const;

private:
    Certificate(X509Ptr x509, std::string der);

    X509Ptr x509_;
    std::string der_;
    std::optional<KeyProviderInfo> keyInfo_;
    mutable std::mutex keyMutex_;
    mutable EvpPkeyPtr key_;
};

using CertificatePtr = std::shared_ptr<const Certificate>;

// Loads a PKCS #8 PEM private key, asking for its password through `ui` when it
// is encrypted (up to three tries, one key derivation each). `prompt` is shown
// with the question. Fails with a crypto_error number: kBadKeyset for an
// unreadable key or one larger than the key files' budget, kKeyTooCostly for
// one whose derivation demands more rounds than kMaxKeyDerivationRounds
// (refused before any password is asked), kSilentContext for an encrypted one
// without `ui`, kCancelledByUser, kWrongPassword after the last try.
[[nodiscard]] Result<EvpPkeyPtr> loadPrivateKeyFile(const std::filesystem::path& path, Interaction* ui,
                                                    std::string_view prompt);
[[nodiscard]] Result<EvpPkeyPtr> loadPrivateKeyPem(std::string_view pem, Interaction* ui,
                                                   std::string_view prompt);

// True when the PEM text is an encrypted PKCS #8 key.
[[nodiscard]] bool isEncryptedPrivateKeyPem(std::string_view pem);

// The derivation rounds an encrypted key demands before its password can be
// tried: PBKDF2 or PBES1 iterations, scrypt's N·r·p, 1 for a traditional
// encrypted PEM key, 0 for a plain key. Nothing for an encrypted PKCS #8 key
// whose scheme cannot be read.
[[nodiscard]] std::optional<std::uint64_t> privateKeyDerivationRounds(std::string_view pem);

// The refusal of a key that demands more rounds than kMaxKeyDerivationRounds.
std::string keyDerivationRefusalText(std::uint64_t rounds);

}  // namespace quorvex
