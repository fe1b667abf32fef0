#include "crypto/CertificateAlgorithm.h"

#include <openssl/objects.h>

#include "crypto/Certificate.h"

namespace quorvex {

GostAlgorithm gostAlgorithmFromSignatureOid(std::string_view oid) {
    if (oid == "1.2.643.7.1.1.3.2") return kGost2012_256;
    if (oid == "1.2.643.7.1.1.3.3") return kGost2012_512;
    if (oid == "1.2.643.2.2.3") return kGost2001;
    return kGostUnknown;
}

GostAlgorithm certificateAlgorithm(const X509* certificate) {
    if (!certificate) return kGostUnknown;
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(nullptr, &algorithm, certificate);
    if (!algorithm) return kGostUnknown;
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    if (!object) return kGostUnknown;
    // Always the dotted form, never a registered name.
    char text[128];
    int length = OBJ_obj2txt(text, sizeof text, object, 1);
    if (length <= 0 || length >= static_cast<int>(sizeof text)) return kGostUnknown;
    return gostAlgorithmFromSignatureOid(std::string_view(text, static_cast<std::size_t>(length)));
}

GostAlgorithm certificateAlgorithm(const Certificate* certificate) {
    return certificate ? certificateAlgorithm(certificate->x509()) : kGostUnknown;
}

std::uint32_t hashAlgorithmIdFor(GostAlgorithm algorithm) {
    switch (algorithm) {
        case kGost2012_256:
            return kHashGost2012_256;
        case kGost2012_512:
            return kHashGost2012_512;
        default:
            return kHashGost94;
    }
}

std::size_t hashSizeOf(std::uint32_t hashAlgorithmId) {
    return hashAlgorithmId == kHashGost2012_512 ? 64 : 32;
}

std::optional<std::string_view> cmsDigestOidFor(GostAlgorithm algorithm) {
    switch (algorithm) {
        case kGost2001:
            return "1.2.643.2.2.9";
        case kGost2012_256:
            return "1.2.643.7.1.1.2.2";
        case kGost2012_512:
            return "1.2.643.7.1.1.2.3";
        default:
            return std::nullopt;
    }
}

}  // namespace quorvex
