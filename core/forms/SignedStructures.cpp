/*
 * Declares local copies of OpenSSL's certificate and certification-request layouts and builds
 * ASN.1 templates for them, so ASN1_item_d2i reads DER with the same grammar as OpenSSL's X509 and
 * X509_REQ readers while keeping the public key as a plain algorithm and bit string. The read
 * template wraps the allocated item in a unique_ptr whose deleter frees it through the matching
 * template. The accessors reach through info and validity, so they expect a structure that a read
 * has produced.
 */
#include "forms/SignedStructures.h"

#include <openssl/asn1t.h>
#include <openssl/x509.h>

namespace quorvex {

// SubjectPublicKeyInfo as OpenSSL reads it before it decodes the key.
struct KeyInfo {
    // Left as read: the key's bytes stay in this bit string, and no provider decodes them.
    X509_ALGOR* algorithm;
    ASN1_BIT_STRING* key;
};

// Each pointer is filled by the template entry of the same name. The optional ones (version, both
// unique IDs and extensions) stay null when their tagged element is absent.
struct CertificateInfo {
    ASN1_INTEGER* version;
    ASN1_INTEGER* serialNumber;
    X509_ALGOR* signature;
    X509_NAME* issuer;
    X509_VAL* validity;
    X509_NAME* subject;
    KeyInfo* key;
    ASN1_BIT_STRING* issuerUid;
    ASN1_BIT_STRING* subjectUid;
    STACK_OF(X509_EXTENSION) * extensions;
};

// The outer Certificate SEQUENCE: the to-be-signed part, then the outer signature algorithm and
// its value.
struct CertificateStructure {
    CertificateInfo* info;
    X509_ALGOR* signatureAlgorithm;
    ASN1_BIT_STRING* signature;
};

// Here version is required, unlike in a certificate. The attributes stay null when the [0] set is
// left out.
struct RequestInfo {
    ASN1_INTEGER* version;
    X509_NAME* subject;
    KeyInfo* key;
    STACK_OF(X509_ATTRIBUTE) * attributes;
};

struct RequestStructure {
    RequestInfo* info;
    X509_ALGOR* signatureAlgorithm;
    ASN1_BIT_STRING* signature;
};

namespace {

// The templates follow OpenSSL's own for X509, X509_CINF, X509_REQ,
// X509_REQ_INFO and X509_PUBKEY field by field, tags and options alike.
// clang-format off
ASN1_SEQUENCE(KeyInfo) = {
    ASN1_SIMPLE(KeyInfo, algorithm, X509_ALGOR),
    ASN1_SIMPLE(KeyInfo, key, ASN1_BIT_STRING),
} static_ASN1_SEQUENCE_END(KeyInfo)

ASN1_SEQUENCE(CertificateInfo) = {
    ASN1_EXP_OPT(CertificateInfo, version, ASN1_INTEGER, 0),
    ASN1_SIMPLE(CertificateInfo, serialNumber, ASN1_INTEGER),
    ASN1_SIMPLE(CertificateInfo, signature, X509_ALGOR),
    ASN1_SIMPLE(CertificateInfo, issuer, X509_NAME),
    ASN1_SIMPLE(CertificateInfo, validity, X509_VAL),
    ASN1_SIMPLE(CertificateInfo, subject, X509_NAME),
    ASN1_SIMPLE(CertificateInfo, key, KeyInfo),
    ASN1_IMP_OPT(CertificateInfo, issuerUid, ASN1_BIT_STRING, 1),
    ASN1_IMP_OPT(CertificateInfo, subjectUid, ASN1_BIT_STRING, 2),
    ASN1_EXP_SEQUENCE_OF_OPT(CertificateInfo, extensions, X509_EXTENSION, 3),
} static_ASN1_SEQUENCE_END(CertificateInfo)

ASN1_SEQUENCE(CertificateStructure) = {
    ASN1_SIMPLE(CertificateStructure, info, CertificateInfo),
    ASN1_SIMPLE(CertificateStructure, signatureAlgorithm, X509_ALGOR),
    ASN1_SIMPLE(CertificateStructure, signature, ASN1_BIT_STRING),
} static_ASN1_SEQUENCE_END(CertificateStructure)

ASN1_SEQUENCE(RequestInfo) = {
    ASN1_SIMPLE(RequestInfo, version, ASN1_INTEGER),
    ASN1_SIMPLE(RequestInfo, subject, X509_NAME),
    ASN1_SIMPLE(RequestInfo, key, KeyInfo),
    // Optional as OpenSSL takes it, for requests that leave the set out.
    ASN1_IMP_SET_OF_OPT(RequestInfo, attributes, X509_ATTRIBUTE, 0),
} static_ASN1_SEQUENCE_END(RequestInfo)

ASN1_SEQUENCE(RequestStructure) = {
    ASN1_SIMPLE(RequestStructure, info, RequestInfo),
    ASN1_SIMPLE(RequestStructure, signatureAlgorithm, X509_ALGOR),
    ASN1_SIMPLE(RequestStructure, signature, ASN1_BIT_STRING),
} static_ASN1_SEQUENCE_END(RequestStructure)
    // clang-format on

    template <typename T>
    std::unique_ptr<T, SignedStructureFree> read(const unsigned char** in, long length,
                                                 const ASN1_ITEM* item) {
    // ASN1_item_d2i allocates a new structure when its first argument is null, and a null result
    // gives an empty pointer. Going through void* turns ASN1_VALUE* into T* without a
    // reinterpret_cast. T must be one of the two types SignedStructureFree can free.
    return std::unique_ptr<T, SignedStructureFree>(
        static_cast<T*>(static_cast<void*>(ASN1_item_d2i(nullptr, in, length, item))));
}

}  // namespace

// The item passed here must be the one the structure was read with, so that every nested member is
// freed by the template that allocated it.
void SignedStructureFree::operator()(CertificateStructure* c) const {
    ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(c), ASN1_ITEM_rptr(CertificateStructure));
}

void SignedStructureFree::operator()(RequestStructure* r) const {
    ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(r), ASN1_ITEM_rptr(RequestStructure));
}

CertificateStructurePtr readCertificateStructure(const unsigned char** in, long length) {
    return read<CertificateStructure>(in, length, ASN1_ITEM_rptr(CertificateStructure));
}

RequestStructurePtr readRequestStructure(const unsigned char** in, long length) {
    return read<RequestStructure>(in, length, ASN1_ITEM_rptr(RequestStructure));
}

// A v1 certificate has no [0] version, so info->version is null, and ASN1_INTEGER_get returns 0
// for null, which is the v1 value.
long structureVersion(const CertificateStructure& certificate) {
    return ASN1_INTEGER_get(certificate.info->version);
}

long structureVersion(const RequestStructure& request) {
    return ASN1_INTEGER_get(request.info->version);
}

// Both return pointers into the structure, and these stay valid only while the
// CertificateStructure that owns them lives.
const ASN1_TIME* notBefore(const CertificateStructure& certificate) {
    return certificate.info->validity->notBefore;
}

const ASN1_TIME* notAfter(const CertificateStructure& certificate) {
    return certificate.info->validity->notAfter;
}

}  // namespace quorvex
