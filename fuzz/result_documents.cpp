// Fuzzes every result-document reader over the same input.
#include <cstdint>

#include "reqsys/ResultDocuments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvex;
    auto fresh = [&] {
        auto b = std::make_unique<ASVariableBuffer>();
        b->append(data, static_cast<std::int64_t>(size));
        return b;
    };
    auto certificate = parseCertificateData(*fresh());
    verifyClientResult verification;
    parseClientVerification(*fresh(), verification);
    documentHashData hash;
    parseDocumentHash(*fresh(), hash);
    auto version = parseVersionDocument(*fresh());
    (void)certificate;
    (void)version;
    return 0;
}
