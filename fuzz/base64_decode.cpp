// Fuzzes the Base64 readers: each stays within its input, strict readers agree
// with the lenient one, and encoding round-trips through all three.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = quorvex::base64Decode(text);
    if (decoded.size() > size) std::abort();
    const auto strict = quorvex::decodeBase64Text(text);
    if (strict && *strict != decoded) std::abort();
    const auto canonical = quorvex::base64DecodeCanonical(text);
    if (canonical && (*canonical != decoded || quorvex::base64Encode(*canonical) != text)) std::abort();
    const std::string encoded = quorvex::base64Encode(text);
    if (quorvex::base64Decode(encoded) != text || quorvex::decodeBase64Text(encoded) != text ||
        (!text.empty() && quorvex::base64DecodeCanonical(encoded) != text))
        std::abort();
    return 0;
}
