/*
 * Builds and checks the X.509 material of the request system with OpenSSL. It makes a loopback TLS
 * CA and server certificate on ECDSA P-256, and an issuing CA on a GOST key that signs
 * certificates for stored requests. Each CA is read from PEM files in the state directory and
 * recreated when the certificate or key is missing or they do not match; creation runs under
 * StateDir's CA-creation lock. The remaining functions convert certificates between DER, PEM and
 * thumbprints, parse requests, and verify GOST signatures on requests, CMS messages and bare
 * hashes, clearing the OpenSSL error queue after verifying.
 */
#include "Pki.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "crypto/GostEngine.h"

namespace quorvex::reqsys {

namespace {

constexpr long kDay = 24 * 3600;

std::string bioContents(BIO* bio) {
    char* data = nullptr;
    // BIO_get_mem_data returns the length and a pointer into the BIO's buffer. The string copies
    // the bytes before the BIO is freed.
    long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

Owned<BIO> memoryBio(std::string_view data) {
    // BIO_new_mem_buf reads the caller's memory without copying it, so the data must outlive the
    // returned BIO.
    return Owned<BIO>(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
}

bool setRandomSerial(X509* cert) {
    Owned<BIGNUM> bn(BN_new());
    // A random serial of at most 127 bits is never negative and encodes in no more than 16 bytes.
    if (!bn || !BN_rand(bn.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY)) return false;
    ASN1_INTEGER* serial = X509_get_serialNumber(cert);
    // The value is written into the serial the certificate already holds, which
    // X509_get_serialNumber returns in place.
    return BN_to_ASN1_INTEGER(bn.get(), serial) != nullptr;
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    // The context supplies the issuer and subject, so values such as "hash" and "keyid:always" can
    // be computed. For a self-signed certificate both are the same object.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

bool addNameEntry(X509_NAME* name, const char* field, const char* utf8) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(utf8), -1, -1, 0) == 1;
}

Owned<X509> newCertificate(EVP_PKEY* subjectKey, X509_NAME* subject, long days) {
    Owned<X509> cert(X509_new());
    // Version 2 means X.509 v3. notBefore is one hour before now and notAfter is `days` from now.
    // The issuer name and signature are left for the caller to add.
    if (!cert || !X509_set_version(cert.get(), 2) || !setRandomSerial(cert.get()) ||
        !X509_set_subject_name(cert.get(), subject) || !X509_set_pubkey(cert.get(), subjectKey) ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay))
        return nullptr;
    return cert;
}

bool writePem(const StateDir& state, const char* name, X509* cert, EVP_PKEY* key) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    // Writes the certificate when one is given, otherwise the private key as unencrypted PEM, then
    // stores the text through StateDir.
    bool ok = cert ? PEM_write_bio_X509(bio.get(), cert) == 1
                   : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return ok && state.writeFileAtomically(name, bioContents(bio.get()));
}

Owned<X509> readCertificateFile(const StateDir& state, const char* name) {
    auto text = state.readFile(name);
    return text ? parseCertificate(*text) : nullptr;
}

Owned<EVP_PKEY> readKeyFile(const StateDir& state, const char* name) {
    auto text = state.readFile(name);
    if (!text) return nullptr;
    auto bio = memoryBio(*text);
    return Owned<EVP_PKEY>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// False when either part is missing, and this sends the callers into recreating the pair.
bool keyMatches(X509* cert, EVP_PKEY* key) {
    return cert && key && X509_check_private_key(cert, key) == 1;
}

Owned<EVP_PKEY> newEcKey() {
    return Owned<EVP_PKEY>(EVP_EC_gen("P-256"));
}

Owned<EVP_PKEY> newGostKey(int nid = NID_id_GostR3410_2012_256) {
    ENGINE* engine = gostEngine();
    if (!engine) return nullptr;
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_id(nid, engine));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", "A") <= 0 || EVP_PKEY_keygen(ctx.get(), &key) != 1)
        return nullptr;
    return Owned<EVP_PKEY>(key);
}

// The digest follows the key's GOST algorithm. A non-GOST key gets null, which makes every caller
// fail before signing.
const EVP_MD* gostDigestFor(EVP_PKEY* key) {
    std::string alg = gostAlgorithmOf(key);
    if (alg == "gost2012-512") return EVP_get_digestbyname(SN_id_GostR3411_2012_512);
    if (alg == "gost2012-256") return EVP_get_digestbyname(SN_id_GostR3411_2012_256);
    if (alg == "gost2001") return EVP_get_digestbyname(SN_id_GostR3411_94);
    return nullptr;
}

}  // namespace

std::string openSslErrors() {
    std::string out;
    unsigned long e;
    char buf[256];
    // Drains the whole error queue and joins the entries with "; ". An empty queue gives an empty
    // string.
    while ((e = ERR_get_error()) != 0) {
        ERR_error_string_n(e, buf, sizeof buf);
        if (!out.empty()) out += "; ";
        out += buf;
    }
    return out;
}

bool ensureTlsMaterial(const StateDir& state, std::string* error) {
    // Runs the check and any creation under the CA-creation lock, so two concurrent starters
    // cannot each write a different pair.
    return state.lockedForCaCreation([&] { return ensureTlsMaterialLocked(state, error); });
}

std::optional<IssuingCa> IssuingCa::open(const StateDir& state, std::string* error) {
    return state.lockedForCaCreation([&] { return openLocked(state, error); });
}

bool ensureTlsMaterialLocked(const StateDir& state, std::string* error) {
    Owned<X509> caCert = readCertificateFile(state, "tls-ca.pem");
    Owned<EVP_PKEY> caKey = readKeyFile(state, "tls-ca.key");
    bool newCa = false;
    // A missing or mismatched CA pair is replaced as a whole. newCa then forces a new server
    // certificate, because the old one was signed by a different key.
    if (!keyMatches(caCert.get(), caKey.get())) {
        caKey = newEcKey();
        Owned<X509_NAME> name(X509_NAME_new());
        if (!caKey || !name || !addNameEntry(name.get(), "O", "Quorvex test") ||
            !addNameEntry(name.get(), "CN", "Quorvex reqsys loopback TLS CA")) {
            if (error) *error = "cannot create the TLS CA key: " + openSslErrors();
            return false;
        }
        // Self-signed for 3650 days: the issuer set below is the CA's own name.
        caCert = newCertificate(caKey.get(), name.get(), 3650);
        if (!caCert || !X509_set_issuer_name(caCert.get(), name.get()) ||
            !addExtension(caCert.get(), caCert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
            !addExtension(caCert.get(), caCert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
            !addExtension(caCert.get(), caCert.get(), NID_subject_key_identifier, "hash") ||
            !X509_sign(caCert.get(), caKey.get(), EVP_sha256()) ||
            !writePem(state, "tls-ca.key", nullptr, caKey.get()) ||
            !writePem(state, "tls-ca.pem", caCert.get(), nullptr)) {
            if (error) *error = "cannot create the TLS CA: " + openSslErrors();
            return false;
        }
        newCa = true;
    }

    Owned<X509> serverCert = readCertificateFile(state, "tls-server.pem");
    Owned<EVP_PKEY> serverKey = readKeyFile(state, "tls-server.key");
    // The server pair is kept only if the CA was not just made, the key matches, and notAfter is
    // still ahead of now (a null time means now). The CA's public key must also verify the server
    // certificate's signature.
    bool serverValid = !newCa && keyMatches(serverCert.get(), serverKey.get()) &&
                       X509_cmp_time(X509_get0_notAfter(serverCert.get()), nullptr) > 0;
    if (serverValid) {
        Owned<EVP_PKEY> caPublic(X509_get_pubkey(caCert.get()));
        serverValid = X509_verify(serverCert.get(), caPublic.get()) == 1;
    }
    if (serverValid) return true;

    serverKey = newEcKey();
    Owned<X509_NAME> name(X509_NAME_new());
    if (!serverKey || !name || !addNameEntry(name.get(), "O", "Quorvex test") ||
        !addNameEntry(name.get(), "CN", "localhost")) {
        if (error) *error = "cannot create the TLS server key: " + openSslErrors();
        return false;
    }
    serverCert = newCertificate(serverKey.get(), name.get(), 825);
    if (!serverCert || !X509_set_issuer_name(serverCert.get(), X509_get_subject_name(caCert.get())) ||
        !addExtension(serverCert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(serverCert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature") ||
        !addExtension(serverCert.get(), caCert.get(), NID_ext_key_usage, "serverAuth") ||
        !addExtension(serverCert.get(), caCert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
        !addExtension(serverCert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always") ||
        !X509_sign(serverCert.get(), caKey.get(), EVP_sha256()) ||
        !writePem(state, "tls-server.key", nullptr, serverKey.get()) ||
        !writePem(state, "tls-server.pem", serverCert.get(), nullptr)) {
        if (error) *error = "cannot create the TLS server certificate: " + openSslErrors();
        return false;
    }
    return true;
}

std::optional<IssuingCa> IssuingCa::openLocked(const StateDir& state, std::string* error) {
    // Without the engine, a stored GOST key could not be read or made, so it is checked first.
    if (!gostEngine()) {
        if (error) *error = "the GOST engine cannot be loaded";
        return std::nullopt;
    }
    IssuingCa ca;
    ca.cert_ = readCertificateFile(state, "issuing-ca.pem");
    ca.key_ = readKeyFile(state, "issuing-ca.key");
    // A matching stored pair is reused. Otherwise a new self-signed GOST 2012-256 CA replaces both
    // files.
    if (keyMatches(ca.cert_.get(), ca.key_.get())) return ca;

    ca.key_ = newGostKey();
    Owned<X509_NAME> name(X509_NAME_new());
    if (!ca.key_ || !name || !addNameEntry(name.get(), "C", "RU") ||
        !addNameEntry(name.get(), "O", "АО «Острелин»") ||
        !addNameEntry(name.get(), "CN", "Тестовый УЦ Острелин ГОСТ 2012")) {
        if (error) *error = "cannot create the issuing CA key: " + openSslErrors();
        return std::nullopt;
    }
    ca.cert_ = newCertificate(ca.key_.get(), name.get(), 3650);
    // For the 2012-256 key made above this is Streebog-256. A null digest fails the block below.
    const EVP_MD* md = gostDigestFor(ca.key_.get());
    if (!ca.cert_ || !md || !X509_set_issuer_name(ca.cert_.get(), name.get()) ||
        !addExtension(ca.cert_.get(), ca.cert_.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(ca.cert_.get(), ca.cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !addExtension(ca.cert_.get(), ca.cert_.get(), NID_subject_key_identifier, "hash") ||
        !X509_sign(ca.cert_.get(), ca.key_.get(), md) ||
        !writePem(state, "issuing-ca.key", nullptr, ca.key_.get()) ||
        !writePem(state, "issuing-ca.pem", ca.cert_.get(), nullptr)) {
        if (error) *error = "cannot create the issuing CA: " + openSslErrors();
        return std::nullopt;
    }
    return ca;
}

std::string IssuingCa::issue(X509_REQ* request, const Validity& validity, std::string* error) const {
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + openSslErrors();
        return std::string();
    };
    EVP_PKEY* publicKey = X509_REQ_get0_pubkey(request);
    // The times are copied because X509_time_adj_ex takes a non-const pointer. With zero day and
    // second offsets, it sets each time to exactly that instant.
    std::time_t notBefore = validity.notBefore, notAfter = validity.notAfter;
    Owned<X509> cert(X509_new());
    if (!publicKey || !cert || !X509_set_version(cert.get(), 2) || !setRandomSerial(cert.get()) ||
        !X509_set_issuer_name(cert.get(), X509_get_subject_name(cert_.get())) ||
        !X509_set_subject_name(cert.get(), X509_REQ_get_subject_name(request)) ||
        !X509_set_pubkey(cert.get(), publicKey) ||
        !X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, 0, &notBefore) ||
        !X509_time_adj_ex(X509_getm_notAfter(cert.get()), 0, 0, &notAfter))
        return fail("cannot start the certificate");

    Owned<STACK_OF(X509_EXTENSION)> extensions(X509_REQ_get_extensions(request));
    for (int i = 0; extensions && i < sk_X509_EXTENSION_num(extensions.get()); ++i) {
        X509_EXTENSION* ext = sk_X509_EXTENSION_value(extensions.get(), i);
        int nid = OBJ_obj2nid(X509_EXTENSION_get_object(ext));
        // The CA decides what it is itself; the applicant cannot ask to be one.
        if (nid == NID_basic_constraints || nid == NID_authority_key_identifier) continue;
        // Every other requested extension is copied as it stands, including key usage and
        // alternative names.
        if (X509_add_ext(cert.get(), ext, -1) != 1) return fail("cannot copy a requested extension");
    }
    // The authority key identifier always comes from the CA certificate, since the requested one
    // was skipped above.
    if (!addExtension(cert.get(), cert_.get(), NID_authority_key_identifier, "keyid:always"))
        return fail("cannot add the authority key identifier");
    const EVP_MD* md = gostDigestFor(key_.get());
    if (!md || !X509_sign(cert.get(), key_.get(), md)) return fail("cannot sign the certificate");
    // Callers treat an empty DER string as failure, with the reason in error.
    return certificateDer(cert.get());
}

// Maps the names gostAlgorithmOf returns back to key types. Any other name gives null.
Owned<EVP_PKEY> generateGostKey(const std::string& algorithm) {
    if (algorithm == "gost2001") return newGostKey(NID_id_GostR3410_2001);
    if (algorithm == "gost2012-256") return newGostKey(NID_id_GostR3410_2012_256);
    if (algorithm == "gost2012-512") return newGostKey(NID_id_GostR3410_2012_512);
    return nullptr;
}

std::string privateKeyPem(EVP_PKEY* key) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
    return bioContents(bio.get());
}

Owned<X509> makeOperatorCertificate(const IssuingCa& ca, EVP_PKEY* key, const std::string& commonName,
                                    std::string* error) {
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + openSslErrors();
        return Owned<X509>();
    };
    const EVP_MD* md = gostDigestFor(key);
    Owned<X509_NAME> name(X509_NAME_new());
    if (!md || !name || !addNameEntry(name.get(), "C", "RU") ||
        !addNameEntry(name.get(), "O", "АО «Острелин»") ||
        !addNameEntry(name.get(), "CN", commonName.c_str()))
        return fail("cannot make the operator's name");
    // Keys other than GOST 2012-256 get a self-signed certificate for 730 days. A 2012-256 key
    // goes through a signed request to the issuing CA, so its certificate chains to that CA.
    if (gostAlgorithmOf(key) != "gost2012-256") {
        Owned<X509> cert = newCertificate(key, name.get(), 730);
        if (!cert || !X509_set_issuer_name(cert.get(), name.get()) ||
            !addExtension(cert.get(), cert.get(), NID_key_usage,
                          "critical,digitalSignature,nonRepudiation") ||
            !addExtension(cert.get(), cert.get(), NID_ext_key_usage, "clientAuth,emailProtection") ||
            !addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
            !X509_sign(cert.get(), key, md))
            return fail("cannot make the operator certificate");
        return cert;
    }
    Owned<X509_REQ> req(X509_REQ_new());
    if (!req || !X509_REQ_set_subject_name(req.get(), name.get()) || !X509_REQ_set_pubkey(req.get(), key))
        return fail("cannot make the operator's request");
    STACK_OF(X509_EXTENSION)* exts = sk_X509_EXTENSION_new_null();
    Owned<STACK_OF(X509_EXTENSION)> owned(exts);
    for (auto [nid, value] : {std::pair{NID_key_usage, "critical,digitalSignature,nonRepudiation"},
                              std::pair{NID_ext_key_usage, "clientAuth,emailProtection"}}) {
        // A null context is enough here, since key usage and extended key usage need no issuer or
        // subject data.
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value);
        // A pushed extension belongs to the stack. One that failed to push is freed here, and
        // freeing null does nothing.
        if (!ext || !sk_X509_EXTENSION_push(exts, ext)) {
            X509_EXTENSION_free(ext);
            return fail("cannot make the operator's extensions");
        }
    }
    if (!X509_REQ_add_extensions(req.get(), exts) || !X509_REQ_sign(req.get(), key, md))
        return fail("cannot sign the operator's request");
    std::time_t now = std::time(nullptr);
    // The validity runs from one hour back to 730 days ahead, matching the self-signed branch.
    std::string der = ca.issue(req.get(), {now - 3600, now + 730L * kDay}, error);
    // The DER from issue is parsed back into an X509 object; an empty DER gives null.
    return der.empty() ? Owned<X509>() : parseCertificate(der);
}

Owned<X509> parseCertificate(std::string_view derOrPem) {
    auto bio = memoryBio(derOrPem);
    // Text holding "-----BEGIN" anywhere is read as PEM; anything else is read as DER.
    if (derOrPem.find("-----BEGIN") != std::string_view::npos)
        return Owned<X509>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(derOrPem.data());
    Owned<X509> cert(d2i_X509(nullptr, &p, static_cast<long>(derOrPem.size())));
    // Bytes left after the DER certificate make the whole input count as unreadable.
    if (cert && p != reinterpret_cast<const unsigned char*>(derOrPem.data()) + derOrPem.size())
        return nullptr;
    return cert;
}

std::string certificateDer(X509* cert) {
    unsigned char* out = nullptr;
    // With *out null, i2d_X509 allocates the buffer, which must be released with OPENSSL_free.
    int n = i2d_X509(cert, &out);
    if (n <= 0) return {};
    std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    OPENSSL_free(out);
    return der;
}

std::string certificatePem(X509* cert) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    // The write result is not checked; a failure yields an empty string.
    PEM_write_bio_X509(bio.get(), cert);
    return bioContents(bio.get());
}

std::string thumbprintHex(X509* cert) {
    std::string der = certificateDer(cert);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // SHA-1 over the DER gives 20 bytes, hence the 40 hex digits that OperatorStore::isThumbprint
    // requires.
    EVP_Digest(der.data(), der.size(), md, &len, EVP_sha1(), nullptr);
    return toHex(std::string_view(reinterpret_cast<char*>(md), len));
}

Owned<X509_REQ> parseRequest(std::string_view der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    Owned<X509_REQ> req(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
    // As with certificates, trailing bytes after the request reject it.
    if (req && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return nullptr;
    return req;
}

bool requestSignatureValid(X509_REQ* request) {
    if (!gostEngine()) return false;
    EVP_PKEY* key = X509_REQ_get0_pubkey(request);
    // Only GOST keys are accepted. The request's self-signature is checked with the public key it
    // carries.
    if (!key || gostAlgorithmOf(key).empty()) return false;
    bool ok = X509_REQ_verify(request, key) == 1;
    // Clears the queue so a failed verification does not surface in a later openSslErrors message.
    ERR_clear_error();
    return ok;
}

std::string gostAlgorithmOf(EVP_PKEY* key) {
    if (!key) return {};
    switch (EVP_PKEY_get_base_id(key)) {
        case NID_id_GostR3410_2001:
            return "gost2001";
        case NID_id_GostR3410_2012_256:
            return "gost2012-256";
        case NID_id_GostR3410_2012_512:
            return "gost2012-512";
        default:
            return {};
    }
}

namespace {

// One attempt at verifying the message; `reverse` turns the signature value
// around first. Returns the content on success.
std::optional<std::string> verifyCmsOnce(std::string_view cmsDer, X509* signer, bool reverse,
                                         std::string* why) {
    auto in = memoryBio(cmsDer);
    Owned<CMS_ContentInfo> cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms) {
        if (why) *why = "not a CMS message";
        return std::nullopt;
    }
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        if (why) *why = "not signed data";
        return std::nullopt;
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (!signers || sk_CMS_SignerInfo_num(signers) != 1) {
        if (why) *why = "not exactly one signer";
        return std::nullopt;
    }
    if (reverse) {
        // The signature is edited in place inside this parsed message. Each attempt parses cmsDer
        // afresh, so the first attempt leaves no trace in the second.
        ASN1_OCTET_STRING* sig = CMS_SignerInfo_get0_signature(sk_CMS_SignerInfo_value(signers, 0));
        if (!sig) return std::nullopt;
        std::reverse(sig->data, sig->data + sig->length);
    }
    Owned<STACK_OF(X509)> certs(sk_X509_new_null());
    // The signer is matched only against this certificate, because of CMS_NOINTERN. Its chain is
    // not checked, and the content is read as binary.
    if (!certs || !sk_X509_push(certs.get(), signer)) return std::nullopt;
    Owned<BIO> out(BIO_new(BIO_s_mem()));
    int ok = CMS_verify(cms.get(), certs.get(), nullptr, nullptr, out.get(),
                        CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY | CMS_NOINTERN);
    if (ok != 1) {
        if (why) *why = "signature does not verify: " + openSslErrors();
        return std::nullopt;
    }
    return bioContents(out.get());
}

}  // namespace

bool cmsSignatureValid(std::string_view cmsDer, X509* signer, std::string_view content, std::string* why) {
    if (!gostEngine()) return false;
    std::string first;
    // Tries the signature as stored, then with its bytes reversed. On total failure it reports the
    // first attempt's reason.
    auto signedContent = verifyCmsOnce(cmsDer, signer, false, &first);
    if (!signedContent) signedContent = verifyCmsOnce(cmsDer, signer, true, nullptr);
    ERR_clear_error();
    if (!signedContent) {
        if (why) *why = first;
        return false;
    }
    // The message must carry its content, and the content must equal the expected bytes exactly.
    if (*signedContent != content) {
        if (why) *why = "the signed content is not the request";
        return false;
    }
    return true;
}

bool reversedHashSignatureValid(X509* signer, std::string_view hash, std::string_view signature) {
    if (!gostEngine() || hash.empty() || signature.empty()) return false;
    Owned<EVP_PKEY> key(X509_get_pubkey(signer));
    if (!key || gostAlgorithmOf(key.get()).empty()) return false;
    // The signature arrives in reverse byte order, so it is turned around before OpenSSL verifies
    // it.
    std::string x509Order(signature.rbegin(), signature.rend());
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    bool ok =
        ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
        EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(x509Order.data()), x509Order.size(),
                        reinterpret_cast<const unsigned char*>(hash.data()), hash.size()) == 1;
    ERR_clear_error();
    return ok;
}

std::string streebogFor(X509* cert, std::string_view data) {
    // The operator's software picks the hash by the certificate's signature
    // algorithm, so the value to sign is made the same way; the key decides
    // only for a signature algorithm that names no GOST hash.
    const EVP_MD* md = nullptr;
    // The hash follows the certificate's signature algorithm. The key decides only when that
    // algorithm is not one of these three.
    switch (X509_get_signature_nid(cert)) {
        case NID_id_tc26_signwithdigest_gost3410_2012_256:
            md = EVP_get_digestbyname(SN_id_GostR3411_2012_256);
            break;
        case NID_id_tc26_signwithdigest_gost3410_2012_512:
            md = EVP_get_digestbyname(SN_id_GostR3411_2012_512);
            break;
        case NID_id_GostR3411_94_with_GostR3410_2001:
            md = EVP_get_digestbyname(SN_id_GostR3411_94);
            break;
        default: {
            Owned<EVP_PKEY> key(X509_get_pubkey(cert));
            md = gostDigestFor(key.get());
        }
    }
    // Falls back to Streebog-256 when neither the algorithm nor the key names a GOST hash. A
    // digest failure returns an empty string.
    if (!md) md = EVP_get_digestbyname(SN_id_GostR3411_2012_256);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!md || EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) return {};
    return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace quorvex::reqsys
