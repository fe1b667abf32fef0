// Certificate text from outside (files the operator imports, roots, server
// answers): DER, PEM or Base64, and the thumbprint reader.
#include <cstdint>
#include <string_view>

#include "common/Base64.h"
#include "crypto/Certificate.h"
#include "crypto/CertificateAlgorithm.h"
#include "crypto/OperatorCertificateFilter.h"
#include "crypto/Thumbprint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto certificate = quorvex::Certificate::fromBytes(text)) {
        (void)quorvex::certificateAlgorithm(certificate.get());
        (void)quorvex::certificateThumbprintHex(certificate.get());
        (void)quorvex::isOperatorCertificateCandidate(certificate.get());
        (void)certificate->subjectCommonName();
    }
    (void)quorvex::decodeBase64Text(text);
    (void)quorvex::parseThumbprintHex(text);
    return 0;
}
