#pragma once
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/OpenSslPtr.h"
#include "crypto/Certificate.h"
#include "crypto/GostAlgorithm.h"

namespace quorvex::test {

// A fresh GOST key of the family (paramset A); 2001 keys use the CryptoPro A set.
EvpPkeyPtr makeGostKey(GostAlgorithm algorithm);

// What a test certificate looks like. By default it is self-signed with its
// own key; a different `issuerAlgorithm` makes a fresh issuer key of that
// family sign it ("Тестовый УЦ"), and kGostUnknown signs with RSA.
struct TestCertificateOptions {
    GostAlgorithm keyAlgorithm = kGost2012_256;
    std::optional<GostAlgorithm> issuerAlgorithm;
    // Subject attributes in order: (short name or dotted OID, UTF-8 value).
    std::vector<std::pair<std::string, std::string>> subject = {{"CN", "Тестовый сертификат"}};
    // Extended key usages as dotted OIDs; none means no extension.
    std::vector<std::string> extendedKeyUsages;
    long serial = 1;
    std::time_t notBefore = 0;  // 0: now minus one day
    long validDays = 365;
};

struct TestCertificate {
    X509Ptr x509;
    EvpPkeyPtr key;  // the subject's private key
    std::string der;
    std::string certificatePem;
    std::string keyPem;  // plain PKCS #8

    std::shared_ptr<Certificate> certificate() const { return Certificate::fromDer(der); }
    // The key as encrypted PKCS #8 PEM (AES-256-CBC) under `password`.
    std::string encryptedKeyPem(const std::string& password) const;
};

TestCertificate makeTestCertificate(const TestCertificateOptions& options = {});

// The usages an operator certificate carries.
inline const std::vector<std::string> kOperatorUsages = {"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"};

}  // namespace quorvex::test
