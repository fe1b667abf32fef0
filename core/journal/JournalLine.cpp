/*
 * Turns one journal line into its named string and integer members. A hand-written reader handles
 * the flat objects the journal writes and records each member's byte span in the line. Any other
 * object goes to nlohmann::json, which accepts it but drops members that are neither strings nor
 * integers and records no spans. withoutMember uses a member's span to cut it and one separating
 * comma out of the line, leaving every other byte as written.
 */
#include "journal/JournalLine.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace quorvex {
namespace {

// One forward pass over text_ with the cursor at_; any departure from the flat form gives nothing,
// so nested objects, arrays, true, false, null and fractions all fall through to the general
// parser.
class FlatReader {
public:
    explicit FlatReader(std::string_view text) : text_(text) {}

    // Nothing when the line is not a flat object of strings and integers.
    std::optional<std::vector<JournalMember>> read() {
        std::vector<JournalMember> members;
        skipSpace();
        if (!take('{')) return std::nullopt;
        skipSpace();
        // "{}" is a valid line with no members.
        if (take('}')) return finish(std::move(members));
        for (;;) {
            skipSpace();
            JournalMember member;
            // The span starts at the name's opening quote and ends after the value, so it holds no
            // surrounding space or comma; withoutMember relies on this.
            member.begin = at_;
            auto name = string();
            if (!name) return std::nullopt;
            member.name = std::move(*name);
            skipSpace();
            if (!take(':')) return std::nullopt;
            skipSpace();
            if (peek() == '"') {
                member.text = string();
                if (!member.text) return std::nullopt;
            } else {
                member.number = integer();
                if (!member.number) return std::nullopt;
            }
            member.end = at_;
            members.push_back(std::move(member));
            skipSpace();
            // After a comma the loop demands another name, so a trailing comma as in {"a":1,} is
            // refused.
            if (take('}')) return finish(std::move(members));
            if (!take(',')) return std::nullopt;
        }
    }

private:
    std::optional<std::vector<JournalMember>> finish(std::vector<JournalMember> members) {
        skipSpace();
        // Anything after the closing brace other than whitespace, such as a second object, makes
        // the line not flat.
        if (at_ != text_.size()) return std::nullopt;
        return members;
    }
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    bool take(char c) {
        // peek() yields '\0' past the end, so the bound check keeps take('\0') from succeeding
        // there.
        if (peek() != c || at_ >= text_.size()) return false;
        ++at_;
        return true;
    }
    void skipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n'))
            ++at_;
    }

    std::optional<long long> integer() {
        const std::size_t start = at_;
        if (peek() == '-') ++at_;
        // JSON allows no leading zeros: in "007" only the first 0 is taken, and read() then fails
        // on the next digit, expecting ',' or '}'.
        if (peek() == '0') {
            ++at_;
        } else {
            if (peek() < '1' || peek() > '9') return std::nullopt;
            while (peek() >= '0' && peek() <= '9') ++at_;
        }
        // A fraction or an exponent is a number this reader leaves to the general parser.
        if (peek() == '.' || peek() == 'e' || peek() == 'E') return std::nullopt;
        long long value = 0;
        const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, value);
        // A value beyond long long, such as 9223372036854775808, makes from_chars report out of
        // range; the reader then gives nothing and the general parser decides.
        if (error != std::errc() || end != text_.data() + at_) return std::nullopt;
        return value;
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    std::optional<unsigned> hex4() {
        // at_ never exceeds the text's size, so the subtraction cannot wrap.
        if (text_.size() - at_ < 4) return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(text_[at_++]);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value;
    }
    static void appendUtf8(std::string& out, unsigned code) {
        // Standard UTF-8 by code point range; for example 0xE9 gives the two bytes C3 A9.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A JSON string; its bytes are taken as they are (the writer replaced
    // invalid UTF-8), control characters refused as JSON asks.
    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        for (;;) {
            // Copy the run up to the next quote or backslash in one go.
            std::size_t stop = at_;
            while (stop < text_.size() && text_[stop] != '"' && text_[stop] != '\\') {
                // Raw control bytes below 0x20 end the read, while bytes of 0x80 and above are
                // copied unchanged.
                if (static_cast<unsigned char>(text_[stop]) < 0x20) return std::nullopt;
                ++stop;
            }
            out.append(text_.data() + at_, stop - at_);
            at_ = stop;
            // A string without its closing quote is refused.
            if (at_ >= text_.size()) return std::nullopt;
            if (text_[at_++] == '"') return out;
            if (at_ >= text_.size()) return std::nullopt;
            switch (text_[at_++]) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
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
                case 'u': {
                    auto code = hex4();
                    if (!code) return std::nullopt;
                    if (*code >= 0xD800 && *code <= 0xDBFF) {
                        // A high surrogate must be followed by its low one.
                        if (!take('\\') || !take('u')) return std::nullopt;
                        auto low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                        *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (*code >= 0xDC00 && *code <= 0xDFFF) {
                        // A low surrogate with no high one before it is refused.
                        return std::nullopt;
                    }
                    appendUtf8(out, *code);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

std::optional<std::vector<JournalMember>> parseGeneral(std::string_view line) {
    // With exceptions off, invalid text yields a discarded value, which is_object() rejects like
    // any non-object.
    const nlohmann::json object = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    std::vector<JournalMember> members;
    // nlohmann::json keeps object members sorted by name, so members come in name order rather
    // than line order, and none gets begin or end set here.
    for (const auto& [name, value] : object.items()) {
        JournalMember member;
        member.name = name;
        if (value.is_string())
            member.text = value.get<std::string>();
        else if (value.is_number_integer())
            member.number = value.get<long long>();
        else
            continue;
        members.push_back(std::move(member));
    }
    return members;
}

}  // namespace

std::optional<std::vector<JournalMember>> parseJournalLine(std::string_view line) {
    // The flat reader runs first, and the general parser only sees lines it refused.
    if (auto members = FlatReader(line).read()) return members;
    return parseGeneral(line);
}

std::string withoutMember(std::string_view line, const JournalMember& member) {
    std::size_t begin = member.begin, end = member.end;
    // A member without a usable span inside this line leaves the line as it is.
    if (begin >= end || end > line.size()) return std::string(line);
    // Take the comma after the member, or else the one before it.
    std::size_t after = end;
    while (after < line.size() && (line[after] == ' ' || line[after] == '\t')) ++after;
    // Removing "a" from {"a":"x", "b":1} takes the comma after it and gives { "b":1}; removing "b"
    // finds no comma after it, so the comma before it goes, giving {"a":"x"}.
    if (after < line.size() && line[after] == ',') {
        end = after + 1;
    } else {
        std::size_t before = begin;
        while (before > 0 && (line[before - 1] == ' ' || line[before - 1] == '\t')) --before;
        if (before > 0 && line[before - 1] == ',') begin = before - 1;
    }
    std::string out(line.substr(0, begin));
    out.append(line.substr(end));
    return out;
}

}  // namespace quorvex
