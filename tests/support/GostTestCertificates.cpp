/*
 * Builds throwaway GOST keys and X.509 certificates for tests with OpenSSL, throwing on any
 * failure. makeTestCertificate makes the subject key, then picks the signer: the subject key
 * itself, or a fresh issuer key of another family (RSA for kGostUnknown). It fills in version,
 * serial, validity, names, public key and optional extended key usages, signs with the issuer
 * family's digest, and exports DER, certificate PEM and plain PKCS #8 key PEM. encryptedKeyPem can
 * later re-export the kept key under a password.
 */
#include "support/GostTestCertificates.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "crypto/GostEngine.h"

namespace quorvex::test {

namespace {

// Prints OpenSSL's queued errors before throwing, so the library's own reason shows up in the test
// output next to the short label.
void require(bool ok, const char* what) {
    if (!ok) {
        ERR_print_errors_fp(stderr);
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

// The pointer refers into the BIO's buffer, so the text is copied out before the BIO is freed.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// The digest follows the signer's family; kGostUnknown falls to SHA-256, which pairs with the RSA
// issuer key.
const EVP_MD* digestFor(GostAlgorithm algorithm) {
    switch (algorithm) {
        case kGost2001:
            return EVP_get_digestbyname("md_gost94");
        case kGost2012_256:
            return EVP_get_digestbyname("md_gost12_256");
        case kGost2012_512:
            return EVP_get_digestbyname("md_gost12_512");
        default:
            return EVP_sha256();
    }
}

EvpPkeyPtr makeRsaKey() {
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    EVP_PKEY* key = nullptr;
    require(context && EVP_PKEY_keygen_init(context.get()) > 0 &&
                EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 1024) > 0 &&
                EVP_PKEY_keygen(context.get(), &key) > 0,
            "RSA key");
    return EvpPkeyPtr(key);
}

void addName(X509_NAME* name, const std::string& field, const std::string& value) {
    require(X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), -1, 0) == 1,
            "subject attribute");
}

}  // namespace

// Checked first, because the GOST key types below need the engine to be loaded. Any value other
// than kGost2001 or kGost2012_512, kGostUnknown included, gives a 2012-256 key.
EvpPkeyPtr makeGostKey(GostAlgorithm algorithm) {
    require(gostEngine() != nullptr, "GOST engine");
    int nid = algorithm == kGost2001       ? NID_id_GostR3410_2001
              : algorithm == kGost2012_512 ? NID_id_GostR3410_2012_512
                                           : NID_id_GostR3410_2012_256;
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_id(nid, nullptr));
    EVP_PKEY* key = nullptr;
    require(context && EVP_PKEY_keygen_init(context.get()) > 0 &&
                EVP_PKEY_CTX_ctrl_str(context.get(), "paramset", "A") > 0 &&
                EVP_PKEY_keygen(context.get(), &key) > 0,
            "GOST key");
    return EvpPkeyPtr(key);
}

TestCertificate makeTestCertificate(const TestCertificateOptions& options) {
    TestCertificate out;
    out.key = makeGostKey(options.keyAlgorithm);
    // Example: key kGost2012_256 with issuer kGost2012_512 is not self-signed, so a fresh 512 key
    // signs with md_gost12_512. An issuer equal to the key family counts as self-signed.
    GostAlgorithm issuerFamily = options.issuerAlgorithm.value_or(options.keyAlgorithm);
    bool selfSigned = !options.issuerAlgorithm || *options.issuerAlgorithm == options.keyAlgorithm;
    EvpPkeyPtr issuerKey;
    if (!selfSigned) issuerKey = issuerFamily == kGostUnknown ? makeRsaKey() : makeGostKey(issuerFamily);
    EVP_PKEY* signingKey = selfSigned ? out.key.get() : issuerKey.get();

    out.x509.reset(X509_new());
    X509* x = out.x509.get();
    // Version value 2 is X.509 v3, which the extended key usage extension needs.
    require(x && X509_set_version(x, 2) == 1, "certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(x), options.serial);
    // With the default notBefore of 0, validity starts 86400 seconds ago, and notAfter is
    // validDays after that same start (365 days by default).
    std::time_t start = options.notBefore ? options.notBefore : std::time(nullptr) - 86400;
    require(X509_time_adj_ex(X509_getm_notBefore(x), 0, 0, &start) &&
                X509_time_adj_ex(X509_getm_notAfter(x), static_cast<int>(options.validDays), 0, &start),
            "validity");
    X509NamePtr subject(X509_NAME_new());
    for (const auto& [field, value] : options.subject) addName(subject.get(), field, value);
    require(X509_set_subject_name(x, subject.get()) == 1, "subject");
    if (selfSigned) {
        require(X509_set_issuer_name(x, subject.get()) == 1, "issuer");
    } else {
        X509NamePtr issuer(X509_NAME_new());
        // The issuer name is fixed and not tied to the issuer key; no certificate for the issuer
        // is made.
        addName(issuer.get(), "CN", "Тестовый УЦ");
        require(X509_set_issuer_name(x, issuer.get()) == 1, "issuer");
    }
    require(X509_set_pubkey(x, out.key.get()) == 1, "public key");
    if (!options.extendedKeyUsages.empty()) {
        ExtendedKeyUsagePtr usages(sk_ASN1_OBJECT_new_null());
        for (const auto& oid : options.extendedKeyUsages) {
            ASN1_OBJECT* object = OBJ_txt2obj(oid.c_str(), 1);
            require(object && sk_ASN1_OBJECT_push(usages.get(), object) > 0, "usage");
        }
        require(X509_add1_ext_i2d(x, NID_ext_key_usage, usages.get(), 0, X509V3_ADD_DEFAULT) == 1, "usages");
    }
    // Must come after every field is set, since the signature covers them all.
    require(X509_sign(x, signingKey, digestFor(issuerFamily)) > 0, "signature");

    unsigned char* der = nullptr;
    // With a null pointer, i2d_X509 allocates the buffer, which is copied and then freed with
    // OPENSSL_free.
    int length = i2d_X509(x, &der);
    require(length > 0, "DER");
    out.der.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);

    BioPtr certBio(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_X509(certBio.get(), x) == 1, "certificate PEM");
    out.certificatePem = bioText(certBio.get());
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    // Null cipher and password give an unencrypted PKCS #8 PEM.
    require(PEM_write_bio_PKCS8PrivateKey(keyBio.get(), out.key.get(), nullptr, nullptr, 0, nullptr,
                                          nullptr) == 1,
            "key PEM");
    out.keyPem = bioText(keyBio.get());
    return out;
}

std::string TestCertificate::encryptedKeyPem(const std::string& password) const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // The password length is passed explicitly rather than relying on a terminator.
    require(PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), EVP_aes_256_cbc(), password.data(),
                                          static_cast<int>(password.size()), nullptr, nullptr) == 1,
            "encrypted key PEM");
    return bioText(bio.get());
}

}  // namespace quorvex::test
