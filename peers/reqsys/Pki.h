#pragma once
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "StateDir.h"

namespace quorvex::reqsys {

struct OpenSslFree {
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_REQ* p) const { X509_REQ_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(X509_NAME* p) const { X509_NAME_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(ASN1_INTEGER* p) const { ASN1_INTEGER_free(p); }
    void operator()(STACK_OF(X509_EXTENSION) * p) const {
        sk_X509_EXTENSION_pop_free(p, X509_EXTENSION_free);
    }
    void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, OpenSslFree>;

// Makes sure the loopback TLS material exists in the state directory: a test
// CA (tls-ca.pem, the trust anchor clients take through QUORVEX_TLS_CA_FILE)
// and one server certificate for 127.0.0.1 and localhost signed by it.
bool ensureTlsMaterial(const StateDir& state, std::string* error);
// The same for a caller that already holds the CA-creation lock.
bool ensureTlsMaterialLocked(const StateDir& state, std::string* error);

// The GOST R 34.10-2012 (256-bit) issuing CA of the request system.
class IssuingCa {
public:
    // Loads the CA from the state directory, creating it on first use.
    static std::optional<IssuingCa> open(const StateDir& state, std::string* error);

    X509* certificate() const { return cert_.get(); }

    struct Validity {
        std::time_t notBefore;
        std::time_t notAfter;
    };
    // A certificate for the request: its subject, public key and requested
    // extensions, plus the authority key identifier. DER, or empty on failure.
    std::string issue(X509_REQ* request, const Validity& validity, std::string* error) const;

private:
    static std::optional<IssuingCa> openLocked(const StateDir& state, std::string* error);
    Owned<X509> cert_;
    Owned<EVP_PKEY> key_;
};

// A GOST key pair: "gost2001", "gost2012-256" or "gost2012-512" (parameter set A).
Owned<EVP_PKEY> generateGostKey(const std::string& algorithm);
std::string privateKeyPem(EVP_PKEY* key);  // PKCS #8

// An operator certificate for a fresh key: issued by the CA for 2012-256 keys,
// self-signed with the key's own algorithm otherwise (so its signature
// algorithm names the key's algorithm, as operator software expects).
Owned<X509> makeOperatorCertificate(const IssuingCa& ca, EVP_PKEY* key, const std::string& commonName,
                                    std::string* error);

Owned<X509> parseCertificate(std::string_view derOrPem);
std::string certificateDer(X509* cert);
std::string certificatePem(X509* cert);
// SHA-1 of the DER encoding as 40 upper-case hexadecimal digits.
std::string thumbprintHex(X509* cert);

// The request exactly as received: DER that parses with nothing left over.
Owned<X509_REQ> parseRequest(std::string_view der);
bool requestSignatureValid(X509_REQ* request);
// GOST algorithm of a public key: "gost2001", "gost2012-256", "gost2012-512", or "".
std::string gostAlgorithmOf(EVP_PKEY* key);

// Attached CMS signed data over exactly `content`, signed with the key of
// `signer` (identified by issuer and serial, no certificates inside). The
// signature value is accepted in either byte order a GOST provider may write.
bool cmsSignatureValid(std::string_view cmsDer, X509* signer, std::string_view content, std::string* why);

// A signature over a finished hash value in the byte order CryptoAPI GOST
// providers return: the reverse of the X.509 order (s||r big-endian).
bool reversedHashSignatureValid(X509* signer, std::string_view hash, std::string_view signature);

// The GOST hash of data an operator signs: by the certificate's signature
// algorithm (R 34.11-2012 256 or 512 bits, R 34.11-94 for 2001), else by its key.
std::string streebogFor(X509* cert, std::string_view data);

std::string openSslErrors();

}  // namespace quorvex::reqsys
