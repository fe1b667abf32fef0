// Fuzzes every result-document reader over the same input.
#include <cstdint>

#include "reqsys/ResultDocuments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvex;
    // Each reader gets its own buffer holding the same input bytes, so none of them sees a buffer
    // that another reader has already read.
    auto fresh = [&] {
        auto b = std::make_unique<ASVariableBuffer>();
        b->append(data, static_cast<std::int64_t>(size));
        return b;
    };
    // Each temporary buffer lives until its statement ends, past the reader's call.
    auto certificate = parseCertificateData(*fresh());
    auto verification = parseClientVerification(*fresh());
    auto hash = parseDocumentHash(*fresh());
    auto version = parseVersionDocument(*fresh());
    (void)certificate;
    (void)verification;
    (void)hash;
    (void)version;
    return 0;
}
