// Fuzzes the Base64 decoder and checks that encoding round-trips.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reqsys/ResultDocuments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = quorvex::base64Decode(text);
    if (decoded.size() > size) std::abort();
    if (quorvex::base64Decode(quorvex::base64Encode(text)) != text) std::abort();
    return 0;
}
