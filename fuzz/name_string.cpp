// Fuzzes the distinguished-name string grammar the request system sends, the
// hexadecimal value reader and the Name encoder behind them.
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "request/RequestValidity.h"
#include "request/SubjectName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto components = quorvex::parseNameString(std::optional<std::string>(text));
    for (const auto& c : *components) {
        // A type never keeps a separator the grammar should have split on.
        if (c.type.find('=') != std::string::npos) std::abort();
        (void)quorvex::decodeHexNameValue(c.value);
    }
    auto name = quorvex::encodeSubjectName(components);
    if (name) {
        // Whatever the encoder accepts must be a Name OpenSSL reads back whole.
        const auto* p = reinterpret_cast<const unsigned char*>(name->data());
        X509_NAME* decoded = d2i_X509_NAME(nullptr, &p, static_cast<long>(name->size()));
        if (!decoded || p != reinterpret_cast<const unsigned char*>(name->data()) + name->size())
            std::abort();
        // ...and writes back byte for byte: a signature over these bytes must
        // hold for the Name the CA reads.
        unsigned char* again = nullptr;
        const int length = i2d_X509_NAME(decoded, &again);
        if (length != static_cast<int>(name->size()) || std::memcmp(again, name->data(), name->size()) != 0)
            std::abort();
        OPENSSL_free(again);
        X509_NAME_free(decoded);
    } else if (name.error().origin != quorvex::ErrorOrigin::Encoder || name.error().value == 0) {
        std::abort();
    }
    (void)quorvex::convertRequestDate(text);
    return 0;
}
