// The admin verb's readable marker description: any text is either refused
// or becomes a description whose document carries exactly its texts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Description.h"
#include "Record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    using namespace quorvex::reqsys;
    std::string error;
    auto description = parseReadableDescription(input, &error);
    if (!description) return 0;
    completeDescription(*description);
    std::string xml = renderDescription(*description);
    if (xml.find("<hash_quoted>") == std::string::npos) std::abort();
    auto back = Record::parse(description->serialize());
    if (!back || back->entries != description->entries) std::abort();
    return 0;
}
