/*
 * Turns the admin's readable "key = value" description into a normalised marker Record and serves
 * that record as an XML document. Each value is checked for being UTF-8 that XML can carry, then
 * by key: dotted OIDs, yes/no flags, fixed word lists or decimal numbers, with aliases mapped to
 * element names first. Subject and alternative-name pairs are gathered across lines, composed into
 * one name string and kept only if parseNameString reads them back unchanged. completeDescription
 * fills in what is missing, and renderDescription writes the elements in a fixed order, escaping
 * text with xmlText and feeding some of them into a DescriptionDigest.
 */
#include "Description.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "StateDir.h"
#include "request/RequestDescription.h"

namespace quorvex::reqsys {

namespace {

// Strips bytes up to 32 (space and ASCII control characters) from both ends; bytes of 0x80 and
// above count as content, so multibyte UTF-8 at an edge is kept. Example: "  a b\t" gives "a b".
std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return std::string(s.substr(b, e - b));
}

// Lowercases byte by byte, used so that element names in omit and the algorithm value compare
// without regard to letter case.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Aliases of the readable form and the element (or setting) they stand for.
const std::map<std::string, std::string>& aliases() {
    // Built once on first use; lookups use the trimmed key exactly as written, so letter case
    // matters.
    static const std::map<std::string, std::string> table = {
        {"algorithm", "cryptoStandart"},       {"carrier", "token_type"},
        {"template_oid", "templateOid"},       {"policy_level", "policyLevel"},
        {"cert_start", "certStartDate"},       {"cert_expiration", "certExpirationDate"},
        {"cert_period", "certPeriod"},         {"identification_kind", "identificationKind"},
        {"crypto_provider", "cryptoProvider"}, {"embed_cp_license", "embedCPLicense"},
    };
    return table;
}

// Keys stored as given once the value has passed the UTF-8 and XML check, with no further format
// check except for templateOid.
const std::set<std::string>& textKeys() {
    static const std::set<std::string> keys = {
        "request_id",    "template",           "subject_quoted", "code",        "token_type",
        "certStartDate", "certExpirationDate", "certPeriod",     "policyLevel", "cryptoProvider",
        "templateOid",   "subjectAltName",     "hash_quoted",
    };
    return keys;
}

// Keys whose values go through parseBool and are stored as "1" or "0".
const std::set<std::string>& flagKeys() {
    static const std::set<std::string> keys = {"export",         "license",      "egais",
                                               "embedCPLicense", "nonqualified", "auto_issue"};
    return keys;
}

// Unsigned digits only, at most nine, so any accepted value stays below 2^31; an empty string or a
// sign is rejected.
bool isDecimal(std::string_view s) {
    return !s.empty() && s.size() <= 9 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Element order of the served document.
const char* const kElementOrder[] = {
    "request_id",     "template",
    "subject_quoted", "eku",
    "code",           "token_type",
    "cryptoStandart", "cryptoProvider",
    "templateOid",    "policyLevel",
    "certStartDate",  "certExpirationDate",
    "certPeriod",     "identificationKind",
    "subjectAltName", "ord",
    "license",        "egais",
    "embedCPLicense", "nonqualified",
};

}  // namespace

// Splits on '.', and every arc must be a non-empty run of ASCII digits, with at least two arcs.
// Examples: "1.2" passes, while "5", ".1", "1..2" and "1." all fail.
bool isDottedOid(std::string_view text) {
    if (text.empty() || text.size() > 200) return false;
    size_t arcs = 0;
    size_t pos = 0;
    // Using <= lets a trailing dot produce one more, empty, arc, which then fails.
    while (pos <= text.size()) {
        size_t dot = text.find('.', pos);
        std::string_view arc =
            text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (arc.empty() || !std::all_of(arc.begin(), arc.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        ++arcs;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    return arcs >= 2;
}

// Strict UTF-8 decoder that accepts only characters an XML 1.0 document may contain.
bool isXmlSafeUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        if (c < 0x80) {
            // XML 1.0 admits tab, LF and CR among the control characters, nothing else.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++i;
            continue;
        }
        size_t n = 0;
        unsigned cp = 0, min = 0;
        // 0xC0 and 0xC1 can only start overlong forms and are left out, and lead bytes above 0xF4
        // would go past U+10FFFF; stray continuation bytes also fall through to the rejection.
        if (c >= 0xC2 && c <= 0xDF)
            n = 2, cp = c & 0x1F, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF)
            n = 3, cp = c & 0x0F, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 4, cp = c & 0x07, min = 0x10000;
        else
            return false;
        // A sequence cut off by the end of the text is rejected.
        if (i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            unsigned char d = text[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The min check rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates and
        // U+FFFE and U+FFFF are not XML characters either.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            return false;
        i += n;
    }
    return true;
}

// Escapes all five predefined entities, so the output also fits inside quoted attributes; every
// other byte, including multibyte UTF-8, is copied unchanged.
std::string xmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // A literal CR would reach the parser's handler as LF.
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string composeNameString(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [oid, value] : pairs) {
        if (!out.empty()) out += ',';
        out += oid;
        out += '=';
        bool plain = !value.empty() && value.find_first_of(",\"") == std::string::npos &&
                     static_cast<unsigned char>(value.front()) > 32 &&
                     static_cast<unsigned char>(value.back()) > 32;
        if (plain) {
            out += value;
            continue;
        }
        out += '"';
        for (char c : value) {
            // Inside quotes a quote is doubled, so x"y becomes "x""y".
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

// Works in two passes: first it splits on commas outside quotes, then it splits each piece at its
// first '=', trims both halves, collapses doubled quotes and removes one pair of surrounding
// quotes.
std::vector<std::pair<std::string, std::string>> parseNameString(std::string_view text) {
    std::vector<std::string> pieces;
    std::string piece;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A doubled quote is kept as a pair and does not toggle the quoted state, so "a"",b" stays
        // one piece.
        if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            piece += "\"\"";
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            piece += c;
        } else if (c == ',' && !quoted) {
            pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    // A trailing comma leaves an empty piece, which is dropped rather than turned into a pair.
    if (!piece.empty()) pieces.push_back(std::move(piece));

    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& p : pieces) {
        size_t eq = p.find('=');
        // Pieces without '=' are skipped silently; a value may itself contain '=' because only the
        // first one splits.
        if (eq == std::string::npos) continue;
        std::string type = trim(std::string_view(p).substr(0, eq));
        std::string raw = trim(std::string_view(p).substr(eq + 1));
        std::string value;
        for (size_t i = 0; i < raw.size(); ++i) {
            value += raw[i];
            if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') ++i;
        }
        if (!value.empty() && value.front() == '"' && value.back() == '"')
            value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
        out.emplace_back(std::move(type), std::move(value));
    }
    return out;
}

// Reads the text line by line and stops at the first bad line, naming its line number; error is
// written only when it is non-null.
std::optional<Record> parseReadableDescription(std::string_view text, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<Record> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    Record out;
    std::vector<std::pair<std::string, std::string>> subject, altName;
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // The last line needs no trailing newline.
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        ++lineNo;
        std::string t = trim(line);
        // '#' starts a comment only at the start of a trimmed line, so a value may contain '#'.
        if (t.empty() || t[0] == '#') continue;
        size_t eq = t.find('=');
        std::string where = "line " + std::to_string(lineNo) + ": ";
        if (eq == std::string::npos) return fail(where + "expected key = value");
        std::string key = trim(std::string_view(t).substr(0, eq));
        std::string value = trim(std::string_view(t).substr(eq + 1));
        // Aliases are resolved before every check, so "algorithm = GOST2012-256" goes through the
        // cryptoStandart branch and is stored as gost2012-256.
        if (auto a = aliases().find(key); a != aliases().end()) key = a->second;
        // Every value is checked, including empty ones and those of settings that never reach the
        // document.
        if (!isXmlSafeUtf8(value))
            return fail(where + "the value is not UTF-8 text an XML document can carry");

        if (key == "subject" || key == "subject_alt_name") {
            size_t e = value.find('=');
            if (e == std::string::npos) return fail(where + "expected OID=value");
            std::string oid = trim(std::string_view(value).substr(0, e));
            if (!isDottedOid(oid)) return fail(where + "not a dotted OID: " + oid);
            (key == "subject" ? subject : altName)
                .emplace_back(oid, trim(std::string_view(value).substr(e + 1)));
        } else if (key == "eku") {
            // One OID per line, or several separated by commas or blanks.
            std::string oid;
            // Running i up to size flushes the last OID. Repeated separators leave an empty OID,
            // which is skipped; a tab does not separate. Every eku line adds to the list, and
            // duplicates are kept.
            for (size_t i = 0; i <= value.size(); ++i) {
                if (i == value.size() || value[i] == ',' || value[i] == ' ') {
                    if (!oid.empty()) {
                        if (!isDottedOid(oid)) return fail(where + "not a dotted OID: " + oid);
                        out.add("eku", oid);
                    }
                    oid.clear();
                } else {
                    oid += value[i];
                }
            }
        } else if (flagKeys().count(key)) {
            bool b;
            if (!parseBool(value, b)) return fail(where + key + " takes yes or no");
            out.set(key, b ? "1" : "0");
        } else if (key == "cryptoStandart") {
            std::string v = lower(value);
            if (v != "gost2001" && v != "gost2012-256" && v != "gost2012-512")
                return fail(where + "algorithm is gost2001, gost2012-256 or gost2012-512");
            out.set(key, v);
        } else if (key == "ord" || key == "identificationKind" || key == "issue_delay") {
            if (!isDecimal(value)) return fail(where + key + " takes a decimal number");
            out.set(key, value);
        } else if (key == "rights") {
            if (value != "applicant" && value != "operator" && value != "any")
                return fail(where + "rights are applicant, operator or any");
            out.set(key, value);
        } else if (key == "cert_format") {
            if (value != "base64" && value != "pem") return fail(where + "cert_format is base64 or pem");
            out.set(key, value);
        } else if (key == "marker") {
            if (value.empty() || value.size() > 128 || !std::all_of(value.begin(), value.end(), [](char c) {
                    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
                }))
                return fail(where + "a marker is 1 to 128 letters, digits, '-', '_' or '.'");
            out.set(key, value);
        } else if (key == "templateOid" && !value.empty() && !isDottedOid(value)) {
            return fail(where + "not a dotted OID: " + value);
        } else if (textKeys().count(key)) {
            out.set(key, value);
        } else {
            return fail(where + "unknown key " + key);
        }
    }
    // Composed names must read back exactly as given, or the request the
    // client builds from them could never match.
    auto compose = [&](const auto& pairs, const char* key) {
        std::string text = composeNameString(pairs);
        if (parseNameString(text) != pairs) return false;
        out.set(key, text);
        return true;
    };
    if (!subject.empty()) {
        // Applies only when subject lines were given; subject_quoted alone is kept as written.
        if (out.has("subject_quoted")) return fail("give the subject either as subject or as subject_quoted");
        if (!compose(subject, "subject_quoted"))
            return fail("a subject value cannot be written in a name string");
    }
    if (!altName.empty()) {
        if (out.has("subjectAltName")) return fail("give the alternative name one way only");
        if (!compose(altName, "subjectAltName"))
            return fail("a name value cannot be written in a name string");
    }
    return out;
}

// Only keys the record lacks are filled, so values given by the admin always win. request_id gets
// eight random digits, and both default EKU OIDs are added only when there is no eku at all.
void completeDescription(Record& d) {
    if (!d.has("request_id")) d.set("request_id", randomDigits(8));
    if (!d.has("template")) d.set("template", "Квалифицированная электронная подпись");
    if (!d.has("subject_quoted"))
        d.set("subject_quoted", composeNameString({{"2.5.4.6", "RU"},
                                                   {"2.5.4.8", "77 г. Москва"},
                                                   {"2.5.4.7", "Москва"},
                                                   {"2.5.4.4", "Иванов"},
                                                   {"2.5.4.42", "Иван Иванович"},
                                                   {"2.5.4.3", "Иванов Иван Иванович"},
                                                   {"1.2.643.100.3", "12345678901"},
                                                   {"1.2.643.3.131.1.1", "123456789012"}}));
    if (!d.has("eku")) {
        d.add("eku", "1.3.6.1.5.5.7.3.2");
        d.add("eku", "1.3.6.1.5.5.7.3.4");
    }
    if (!d.has("cryptoStandart")) d.set("cryptoStandart", "gost2012-256");
    if (!d.has("export")) d.set("export", "0");
}

// Omit names are lowercased once, so "EKU" removes <eku>. The digest takes, in this order, each
// EKU OID written, subject_quoted if written, and the export value if written; no other element
// feeds it.
std::string renderDescription(const Record& marker, const std::set<std::string>& omit) {
    std::set<std::string> skip;
    for (const auto& o : omit) skip.insert(lower(o));
    auto wanted = [&](std::string_view name) { return !skip.count(lower(name)); };

    DescriptionDigest digest;
    std::string body;
    auto element = [&](std::string_view name, std::string_view value) {
        body += "  <";
        body += name;
        body += '>';
        body += xmlText(value);
        body += "</";
        body += name;
        body += ">\n";
    };
    for (const char* name : kElementOrder) {
        if (!wanted(name)) continue;
        // The <eku> wrapper is written even when it is empty; omitting "oid" leaves it empty and
        // keeps the OIDs out of the digest.
        if (std::string_view(name) == "eku") {
            body += "  <eku>\n";
            for (const auto& oid : marker.all("eku")) {
                if (!wanted("oid")) continue;
                digest.add(oid);
                // Added before element's two spaces so that each oid is indented one level deeper.
                body += "  ";
                element("oid", oid);
            }
            body += "  </eku>\n";
            continue;
        }
        auto value = marker.get(name);
        // Elements the record lacks are not written, so the flags appear only when set.
        if (!value) continue;
        if (std::string_view(name) == "subject_quoted") digest.add(*value);
        element(name, *value);
    }
    // export is written after the ordered elements and always has a value, "0" when unset.
    if (wanted("export")) {
        std::string v = marker.value("export", "0");
        digest.add(v);
        element("export", v);
    }
    if (wanted("hash_quoted")) {
        auto fixed = marker.get("hash_quoted");
        // A hash_quoted in the record is served as it is; otherwise the hex digest of what was
        // written is used.
        element("hash_quoted", fixed ? *fixed : DescriptionDigest::hex(digest.finish().value()));
    }
    // Element names come from constants and are not escaped; only values pass through xmlText.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<subject>\n" + body + "</subject>\n";
}

}  // namespace quorvex::reqsys
