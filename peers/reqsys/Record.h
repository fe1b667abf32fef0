#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::reqsys {

// A small ordered key=value record, one pair per line, that every state file of
// the server uses. Keys may repeat (lists); values are escaped so that any
// bytes, newlines included, survive a round trip and never break a line.
class Record {
public:
    std::vector<std::pair<std::string, std::string>> entries;

    std::optional<std::string> get(std::string_view key) const;
    std::string value(std::string_view key, std::string_view fallback = {}) const;
    std::vector<std::string> all(std::string_view key) const;
    bool has(std::string_view key) const { return get(key).has_value(); }
    bool flag(std::string_view key) const;
    long long number(std::string_view key, long long fallback = 0) const;

    // Replaces every entry of the key by one (appended when absent).
    void set(std::string_view key, std::string_view value);
    void add(std::string_view key, std::string_view value) { entries.emplace_back(key, value); }
    void erase(std::string_view key);

    std::string serialize() const;
    // False on a line that is not key=value or a key with other characters.
    static std::optional<Record> parse(std::string_view text);
};

// Backslash escaping of a value for one line: "\\", "\n", "\r", "\t" and "\xNN"
// for the other control bytes; everything else as it is.
std::string escapeValue(std::string_view value);
std::optional<std::string> unescapeValue(std::string_view text);

// For logs: valid UTF-8 printable text stays readable, every other byte is
// escaped, and very long values are cut with a note of their length.
std::string logSafe(std::string_view value, size_t limit = 512);

bool isValidKey(std::string_view key);
bool parseBool(std::string_view text, bool& out);

}  // namespace quorvex::reqsys
