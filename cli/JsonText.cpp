#include "JsonText.h"

namespace quorvex::cli {
namespace {

// One line of JSON with the spacing of the listings; the library writes the
// scalars and escapes the strings.
std::string inlineJson(const JsonObject& value) {
    std::string out;
    if (value.is_object()) {
        out = "{";
        const char* separator = "";
        for (const auto& [key, member] : value.items()) {
            out += separator + JsonObject(key).dump() + ": " + inlineJson(member);
            separator = ", ";
        }
        return out + "}";
    }
    if (value.is_array()) {
        out = "[";
        const char* separator = "";
        for (const auto& element : value) {
            out += separator + inlineJson(element);
            separator = ", ";
        }
        return out + "]";
    }
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string jsonListing(const std::vector<JsonObject>& entries) {
    if (entries.empty()) return "[]\n";
    std::string out = "[";
    const char* separator = "\n  ";
    for (const auto& entry : entries) {
        out += separator + inlineJson(entry);
        separator = ",\n  ";
    }
    return out + "\n]\n";
}

}  // namespace quorvex::cli
