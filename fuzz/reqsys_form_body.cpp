// The reference request system's readers of what arrives over the network:
// form bodies and the Base64 values inside them, and the name strings it
// compares requests against. None may crash, and what the server writes back
// into its own state must read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Description.h"
#include "Record.h"
#include "Server.h"
#include "common/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    using namespace quorvex::reqsys;
    auto fields = parseFormBody(input);
    if (fields) {
        Record record;
        for (const auto& [name, value] : *fields) {
            // Values go to disk escaped and to the log escaped.
            record.add("field", value);
            (void)logSafe(name);
            if (auto bytes = quorvex::base64DecodeCanonical(value);
                bytes && quorvex::base64Encode(*bytes) != value)
                std::abort();
        }
        auto back = Record::parse(record.serialize());
        if (!back || back->entries != record.entries) std::abort();
    }
    (void)parseNameString(input);
    return 0;
}
