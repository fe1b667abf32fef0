#pragma once
#include <openssl/asn1.h>

#include <memory>

namespace quorvex {

// Certificates and certification requests read by OpenSSL's own ASN.1 reader
// with OpenSSL's own grammar, so that exactly what d2i_X509 and d2i_X509_REQ
// accept is accepted, but with the public key left as it was read: those
// readers also decode the key through the loaded providers, whose first use
// sets up every algorithm they offer. A form shows the key's bytes only, and
// that set-up was most of the time a form took.
struct CertificateStructure;
struct RequestStructure;

struct SignedStructureFree {
    void operator()(CertificateStructure* c) const;
    void operator()(RequestStructure* r) const;
};
using CertificateStructurePtr = std::unique_ptr<CertificateStructure, SignedStructureFree>;
using RequestStructurePtr = std::unique_ptr<RequestStructure, SignedStructureFree>;

// Each reads one structure at the start of `*in` (`length` bytes), moves
// `*in` past it and gives it; nothing when OpenSSL's reader refuses it, its
// reason then on OpenSSL's error queue.
CertificateStructurePtr readCertificateStructure(const unsigned char** in, long length);
RequestStructurePtr readRequestStructure(const unsigned char** in, long length);

// The version field as X509_get_version and X509_REQ_get_version give it.
long structureVersion(const CertificateStructure& certificate);
long structureVersion(const RequestStructure& request);

const ASN1_TIME* notBefore(const CertificateStructure& certificate);
const ASN1_TIME* notAfter(const CertificateStructure& certificate);

}  // namespace quorvex
