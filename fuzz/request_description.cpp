// Fuzzes the request description reader with its integrity check.
#include <cstdint>
#include <string>

#include "request/RequestDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorvex::ASVariableBuffer body;
    body.append(data, static_cast<std::int64_t>(size));
    auto result = quorvex::parseRequestDescription(body);
    (void)result;
    return 0;
}
