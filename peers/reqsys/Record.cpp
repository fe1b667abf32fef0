/*
 * Implements the line-based key=value Record that state files use, with its helpers: escaping and
 * unescaping values so each fits on one line, key validation, boolean parsing, and an escaper for
 * log output. parse splits text into lines, checks each key with isValidKey and decodes each value
 * with unescapeValue. serialize runs escapeValue over every value, so any record it writes with
 * valid keys parses back to the same entries. Lookups scan entries linearly, and repeated keys
 * stay in their original order.
 */
#include "Record.h"

#include <cstdio>
#include <cstdlib>

#include "common/Hex.h"

namespace quorvex::reqsys {

// When a key repeats, the last matching entry wins because each match overwrites found, while all
// returns every one of them in order.
std::optional<std::string> Record::get(std::string_view key) const {
    std::optional<std::string> found;
    for (const auto& [k, v] : entries)
        if (k == key) found = v;
    return found;
}

std::string Record::value(std::string_view key, std::string_view fallback) const {
    auto v = get(key);
    return v ? *v : std::string(fallback);
}

std::vector<std::string> Record::all(std::string_view key) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : entries)
        if (k == key) out.push_back(v);
    return out;
}

// Only a value that parseBool accepts as true gives true; a missing key, an unrecognised text such
// as "2", or a false word all yield false.
bool Record::flag(std::string_view key) const {
    bool b = false;
    auto v = get(key);
    return v && parseBool(*v, b) && b;
}

// The value counts only when strtoll consumes all of it: "42" gives 42, while "42x" or an empty
// value gives the fallback.
long long Record::number(std::string_view key, long long fallback) const {
    auto v = get(key);
    if (!v || v->empty()) return fallback;
    char* end = nullptr;
    long long n = std::strtoll(v->c_str(), &end, 10);
    return (end && *end == '\0') ? n : fallback;
}

// The first entry with the key keeps its position and takes the new value; for entries a=1, b=2,
// a=3, set("a", "9") leaves a=9, b=2.
void Record::set(std::string_view key, std::string_view value) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first == key) {
            it->second = std::string(value);
            // Later duplicates go: the record keeps one value for the key.
            for (auto jt = it + 1; jt != entries.end();) jt = (jt->first == key) ? entries.erase(jt) : jt + 1;
            return;
        }
    }
    entries.emplace_back(key, value);
}

// Removes every entry with the key; erase returns the next iterator, so the loop advances by hand
// only when nothing was removed.
void Record::erase(std::string_view key) {
    for (auto it = entries.begin(); it != entries.end();)
        it = (it->first == key) ? entries.erase(it) : it + 1;
}

std::string Record::serialize() const {
    std::string out;
    for (const auto& [k, v] : entries) {
        out += k;
        out += '=';
        out += escapeValue(v);
        out += '\n';
    }
    return out;
}

// Blank lines and lines starting with '#' are skipped, and the whole parse fails on the first line
// without '=', with an invalid key or with a bad escape rather than dropping that line. Empty text
// gives an empty record.
std::optional<Record> Record::parse(std::string_view text) {
    Record r;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // A final line without a trailing newline is still read, because pos jumps to the end once
        // no newline remains.
        pos = (nl == std::string_view::npos) ? text.size() : nl + 1;
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || !isValidKey(line.substr(0, eq))) return std::nullopt;
        auto value = unescapeValue(line.substr(eq + 1));
        if (!value) return std::nullopt;
        r.entries.emplace_back(std::string(line.substr(0, eq)), std::move(*value));
    }
    return r;
}

// Keys are 1 to 64 characters taken from letters, digits, '_', '-' and '.', so a key never
// contains '=' or a newline and the first '=' on a line always ends it.
bool isValidKey(std::string_view key) {
    if (key.empty() || key.size() > 64) return false;
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::string escapeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Other control bytes and DEL become four characters, so byte 0x01 is written as
                // \x01; bytes 0x80 and above pass through unchanged.
                if (c < 0x20 || c == 0x7f) {
                    char buf[5];
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::optional<std::string> unescapeValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash at the very end of the text has nothing to escape, so the decode fails.
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                // Two characters must follow 'x': for "\x4" the check fails, while for "\x41" byte
                // 0x41 is appended and i skips both digits.
                if (i + 2 >= text.size()) return std::nullopt;
                int hi = hexDigitValue(text[i + 1]), lo = hexDigitValue(text[i + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            // Any escape letter other than those escapeValue writes fails the whole value.
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Length of the valid UTF-8 sequence at s[i] (2..4 bytes), 0 when invalid.
static size_t utf8SequenceLength(std::string_view s, size_t i) {
    unsigned char c = s[i];
    size_t n = 0;
    unsigned min = 0;
    unsigned cp = 0;
    // Lead bytes C0, C1 and F5 or above are refused outright; C2..DF, E0..EF and F0..F4 set the
    // length, the lead byte's payload bits and the smallest code point that length may encode.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, cp = c & 0x07, min = 0x10000;
    else
        return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char d = s[i + k];
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects overlong forms, surrogates and values beyond U+10FFFF: E2 82 AC decodes to 0x20AC
    // and gives 3, while E0 80 80 decodes to 0, below 0x800, and gives 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

std::string logSafe(std::string_view value, size_t limit) {
    std::string out;
    // Only the first limit bytes are examined; for a 600-byte value with limit 512 the output ends
    // with ...(600 bytes).
    size_t shown = value.size() > limit ? limit : value.size();
    for (size_t i = 0; i < shown;) {
        unsigned char c = value[i];
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
            ++i;
        } else if (size_t n = c >= 0x80 ? utf8SequenceLength(value, i) : 0; n > 0 && i + n <= shown) {
            out.append(value.substr(i, n));
            i += n;
        } else if (c == '\\') {
            out += "\\\\";
            ++i;
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
            ++i;
        }
    }
    if (value.size() > shown) out += "...(" + std::to_string(value.size()) + " bytes)";
    return out;
}

bool parseBool(std::string_view text, bool& out) {
    std::string t;
    // Only ASCII letters are lower-cased, so "TRUE" and "On" are accepted; on failure out is left
    // untouched.
    for (char c : text) t += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    if (t == "1" || t == "yes" || t == "true" || t == "on") return out = true, true;
    if (t == "0" || t == "no" || t == "false" || t == "off") return out = false, true;
    return false;
}

}  // namespace quorvex::reqsys
