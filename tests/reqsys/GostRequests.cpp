/*
 * Builds DER-encoded PKCS #10 requests for tests with OpenSSL. Subject entries are appended as
 * UTF-8 in the order given. The EKU OIDs are packed into one extended key usage extension inside
 * the NID_ms_ext_req attribute, and the request is signed with a GOST digest matched to the key.
 * Every OpenSSL step that fails throws std::runtime_error through require, naming the step.
 * flipSignatureBit corrupts the last byte of such a request so that its signature check fails.
 */
#include "GostRequests.h"

#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace quorvex::test {

namespace {
// Throws so that a failing OpenSSL step aborts the helper, and the message names the step.
void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("cannot make the test request: ") + what);
}
}  // namespace

std::string makeGostRequest(EVP_PKEY* key, const std::vector<std::pair<std::string, std::string>>& subject,
                            const std::vector<std::string>& ekus) {
    X509ReqPtr req(X509_REQ_new());
    X509NamePtr name(X509_NAME_new());
    require(req && name, "allocation");
    for (const auto& [oid, value] : subject) {
        // The second argument 1 makes OBJ_txt2obj accept only dotted numeric OIDs, so short names
        // such as CN are rejected here.
        Asn1ObjectPtr object(OBJ_txt2obj(oid.c_str(), 1));
        require(object != nullptr, "OID");
        // Position -1 appends, and set 0 starts a new RDN for each entry, so the request keeps the
        // caller's order.
        require(X509_NAME_add_entry_by_OBJ(name.get(), object.get(), MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char*>(value.data()),
                                           static_cast<int>(value.size()), -1, 0) == 1,
                "name entry");
    }
    require(X509_REQ_set_subject_name(req.get(), name.get()) == 1 && X509_REQ_set_pubkey(req.get(), key) == 1,
            "subject and key");

    ExtendedKeyUsagePtr usage(sk_ASN1_OBJECT_new_null());
    for (const auto& oid : ekus) {
        ASN1_OBJECT* object = OBJ_txt2obj(oid.c_str(), 1);
        require(object && sk_ASN1_OBJECT_push(usage.get(), object), "EKU");
    }
    STACK_OF(X509_EXTENSION)* extensions = sk_X509_EXTENSION_new_null();
    // Encodes the whole OID stack as one non-critical (flag 0) EKU extension.
    X509_EXTENSION* ext = X509V3_EXT_i2d(NID_ext_key_usage, 0, usage.get());
    require(extensions && ext && sk_X509_EXTENSION_push(extensions, ext), "extension");
    // The result is kept in added so that the extension stack is freed before require can throw.
    bool added = X509_REQ_add_extensions_nid(req.get(), extensions, NID_ms_ext_req) == 1;
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    require(added, "extension attribute");

    // Example: a gost2012_256 key matches neither test and falls through to the 2012-256 digest,
    // while a 2001 key gets the 94 digest.
    const char* digest = EVP_PKEY_get_base_id(key) == NID_id_GostR3410_2012_512 ? SN_id_GostR3411_2012_512
                         : EVP_PKEY_get_base_id(key) == NID_id_GostR3410_2001   ? SN_id_GostR3411_94
                                                                                : SN_id_GostR3411_2012_256;
    require(X509_REQ_sign(req.get(), key, EVP_get_digestbyname(digest)) > 0, "signature");
    // With out null, i2d_X509_REQ allocates the buffer itself; the bytes are copied into a string
    // and the buffer is released with OPENSSL_free.
    unsigned char* out = nullptr;
    int n = i2d_X509_REQ(req.get(), &out);
    require(n > 0, "encoding");
    std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    OPENSSL_free(out);
    return der;
}

// Taking der by value leaves the caller's request intact.
std::string flipSignatureBit(std::string der) {
    // The signature BIT STRING closes the request.
    der.back() = static_cast<char>(der.back() ^ 0x01);
    return der;
}

}  // namespace quorvex::test
