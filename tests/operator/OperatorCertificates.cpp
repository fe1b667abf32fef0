/*
 * Builds self-signed GOST operator certificates for tests and checks login signatures against
 * their keys. makeOperatorCertificate turns the spec's algorithm name into a key type, paramset
 * and digest, then generates a key. It fills a version 3 certificate whose issuer is its own
 * subject and signs it with that key. It writes the certificate and the key as PEM files numbered
 * by a process-wide counter, then loads the certificate back through Certificate::fromFile.
 * verifyLoginSignature takes the public key out of an existing Certificate and checks a
 * byte-reversed signature over a finished hash.
 */
#include "OperatorCertificates.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "crypto/GostEngine.h"

namespace quorvex::test {
namespace {

struct Algorithm {
    int keyNid;
    const char* paramset;
    const char* digest;
};

// Any name other than "gost2001" or "gost2012_512", a misspelt one included, falls back to the
// 2012 key type with the 256-bit digest.
Algorithm algorithmFor(const std::string& name) {
    if (name == "gost2001") return {NID_id_GostR3410_2001, "A", "md_gost94"};
    if (name == "gost2012_512") return {NID_id_GostR3410_2012_512, "A", "md_gost12_512"};
    return {NID_id_GostR3410_2012_256, "A", "md_gost12_256"};
}

void addExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("extension " + value);
    // Appended at the end (-1); X509_add_ext stores its own copy, so the local extension is freed
    // right after.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace

OperatorCertificate makeOperatorCertificate(const std::filesystem::path& directory,
                                            const OperatorCertificateSpec& params) {
    gostEngine();
    // Shared by every call in the process and incremented atomically, so each certificate gets its
    // own serial and file names even when several fixtures write into one directory. The first
    // call yields n = 1, serial 1001, operator-1.pem and operator-1.key.
    static std::atomic<int> counter{0};
    const int n = ++counter;
    const Algorithm alg = algorithmFor(params.algorithm);

    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(alg.keyNid, nullptr);
    EVP_PKEY* key = nullptr;
    if (!kctx || EVP_PKEY_keygen_init(kctx) <= 0 ||
        EVP_PKEY_CTX_ctrl_str(kctx, "paramset", alg.paramset) <= 0 || EVP_PKEY_keygen(kctx, &key) <= 0)
        throw std::runtime_error("GOST key generation");
    EVP_PKEY_CTX_free(kctx);

    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1000 + n);
    // Both bounds are offsets from now; with the spec defaults notBefore is an hour ago and
    // notAfter is -3600 + 31536000 = 31532400 seconds ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), params.notBeforeOffsetSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert), params.notBeforeOffsetSeconds + params.validSeconds);
    X509_NAME* name = X509_get_subject_name(cert);
    for (const auto& rdn : params.subject) {
        // Each entry is split at its first '='. Entries are appended in order, so two "CN="
        // entries give two CN attributes in the name.
        const auto eq = rdn.find('=');
        X509_NAME_add_entry_by_txt(name, rdn.substr(0, eq).c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(rdn.c_str() + eq + 1), -1, -1, 0);
    }
    // Issuer equals subject and the signature below uses the certificate's own key, which makes it
    // self-signed.
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    if (!params.extendedKeyUsage.empty()) addExtension(cert, NID_ext_key_usage, params.extendedKeyUsage);
    if (X509_sign(cert, key, EVP_get_digestbyname(alg.digest)) <= 0) throw std::runtime_error("signing");

    OperatorCertificate out;
    out.certificateFile = directory / ("operator-" + std::to_string(n) + ".pem");
    out.keyFile = directory / ("operator-" + std::to_string(n) + ".key");
    FILE* f = std::fopen(out.certificateFile.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(out.keyFile.c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);

    out.certificate = Certificate::fromFile(out.certificateFile);
    if (!out.certificate) throw std::runtime_error("reading the certificate back");
    if (params.withKey) out.certificate->setKeyProviderInfo(KeyProviderInfo{out.keyFile, false});
    return out;
}

bool verifyLoginSignature(const Certificate& certificate, const std::string& hash,
                          const std::string& signature) {
    gostEngine();
    EVP_PKEY* key = X509_get0_pubkey(certificate.x509());
    if (!key) return false;
    // The login hands back the byte reverse of s||r; reversing it again restores s||r before it
    // reaches EVP_PKEY_verify.
    std::string sr(signature.rbegin(), signature.rend());
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    // Only a result of exactly 1 counts; a missing context, a failed init or an error result all
    // give false.
    const bool ok = ctx && EVP_PKEY_verify_init(ctx) > 0 &&
                    EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(sr.data()), sr.size(),
                                    reinterpret_cast<const unsigned char*>(hash.data()), hash.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

}  // namespace quorvex::test
