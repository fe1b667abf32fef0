// Fuzzes the readers of the authorization server's answers and the server's
// version text: each result must come from the text it was read from.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "operator/AuthorizationLogin.h"
#include "startup/ProgramVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so reading past it is caught.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string_view view(text);
    for (const auto& value : {quorvex::loginRequestIdFromAnswer(view), quorvex::authTokenFromAnswer(view)}) {
        if (value && (value->empty() || value->size() > size || text.find(*value) == std::string::npos))
            std::abort();
    }
    // JSON escapes may spell a value differently from the answer's bytes, but
    // never longer.
    const auto user = quorvex::userIdFromAnswer(view);
    if (user && (user->empty() || user->size() > size)) std::abort();
    const auto value = quorvex::signedValueFromAnswer(view);
    if (value && value->size() > size) std::abort();
    const auto numbers = quorvex::parseVersionNumbers(view);
    if (numbers.major < 0 || numbers.minor < 0) std::abort();
    (void)quorvex::isProgramCurrent(quorvex::kProgramVersion, view);
    return 0;
}
