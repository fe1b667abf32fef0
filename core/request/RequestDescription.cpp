#include "request/RequestDescription.h"

#include <openssl/evp.h>

#include <cstring>
#include <limits>

#include "reqsys/RequestSystemError.h"
#include "xml/ElementCollector.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

constexpr std::string_view kCollected[] = {
    "request_id",     "template",       "subject_quoted", "code",          "hash_quoted",
    "export",         "license",        "embedCPLicense", "certStartDate", "certExpirationDate",
    "certPeriod",     "policyLevel",    "nonqualified",   "egais",         "token_type",
    "cryptoStandart", "cryptoProvider", "templateOid",    "ord",           "identificationKind",
    "subjectAltName"};

bool isCollected(std::string_view name) {
    for (auto n : kCollected)
        if (equalsNoCase(n, name)) return true;
    return false;
}

std::optional<std::string> wideText(const std::string& bytes) {
    if (bytes.empty()) return std::nullopt;
    return utf16ToUtf8(utf8ToUtf16(bytes));
}

// Leading blanks skipped, then decimal digits as far as they go; no digits read as 0.
std::uint32_t readUnsigned(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decodeHex(const std::string& text) {
    if (text.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

class DescriptionReader {
public:
    std::shared_ptr<remoteRequestData> record = std::make_shared<remoteRequestData>();
    DescriptionDigest digest;
    bool insideEku = false;

    bool wanted(std::string_view name) const {
        return isCollected(name) || (insideEku && equalsNoCase(name, "oid"));
    }

    void observe(std::string_view name, bool start) {
        if (equalsNoCase(name, "eku")) insideEku = start;
    }

    void store(std::string_view name, const std::string& text) {
        remoteRequestData& r = *record;
        auto is = [&](std::string_view n) { return equalsNoCase(name, n); };
        if (is("subject_quoted") || is("oid") || is("export")) digest.add(text);

        if (is("request_id"))
            r.request_id = wideText(text);
        else if (is("template"))
            r.template_ = wideText(text);
        else if (is("subject_quoted"))
            r.subject_quoted = wideText(text);
        else if (is("code"))
            r.code = wideText(text);
        else if (is("subjectAltName"))
            r.subjectAltName = wideText(text);
        else if (is("hash_quoted"))
            r.hash = decodeHex(text);
        else if (is("oid")) {
            if (!text.empty()) {
                if (!r.eku) r.eku.emplace();
                r.eku->push_back(*wideText(text));
            }
        } else if (is("export"))
            r.export_ = r.export_ || isTrueText(text);
        else if (is("license"))
            r.license = r.license || isTrueText(text);
        else if (is("egais"))
            r.egais = r.egais || isTrueText(text);
        else if (is("embedCPLicense"))
            r.embedCPLicense = r.embedCPLicense || isTrueText(text);
        else if (is("nonqualified"))
            r.nonqualified = r.nonqualified || isTrueText(text);
        else if (is("token_type"))
            r.token_type = text;
        else if (is("certStartDate"))
            r.certStartDate = text;
        else if (is("certExpirationDate"))
            r.certExpirationDate = text;
        else if (is("certPeriod"))
            r.certPeriod = text;
        else if (is("policyLevel"))
            r.policyLevel = text;
        else if (is("templateOid"))
            r.templateOid = text;
        else if (is("cryptoStandart")) {
            if (equalsNoCase(text, "gost2001"))
                r.cryptoStandart = kGost2001;
            else if (equalsNoCase(text, "gost2012-256"))
                r.cryptoStandart = kGost2012_256;
            else if (equalsNoCase(text, "gost2012-512"))
                r.cryptoStandart = kGost2012_512;
        } else if (is("cryptoProvider")) {
            r.cryptoProvider = equalsNoCase(text, "cryptopro") ? 1 : equalsNoCase(text, "vipnet") ? 2 : 0;
        } else if (is("ord")) {
            if (!text.empty()) r.ord = readUnsigned(text);
        } else if (is("identificationKind")) {
            if (!text.empty()) r.identificationKind = static_cast<std::int32_t>(readUnsigned(text));
        }
    }
};

}  // namespace

DescriptionDigest::DescriptionDigest() : ctx_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha1(), nullptr);
}

DescriptionDigest::~DescriptionDigest() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void DescriptionDigest::add(std::string_view text) {
    if (!text.empty()) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), text.data(), text.size());
}

std::array<unsigned char, 20> DescriptionDigest::finish() {
    std::array<unsigned char, 20> out{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &n);
    return out;
}

std::string DescriptionDigest::hex(const std::array<unsigned char, 20>& digest) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : digest) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::variant<std::shared_ptr<remoteRequestData>, int> parseRequestDescription(ASVariableBuffer& body) {
    DescriptionReader reader;
    ElementCollector collector(
        [&](std::string_view n) { return reader.wanted(n); },
        [&](std::string_view n, ASVariableBuffer& text) { reader.store(n, text.contents()); },
        [&](std::string_view n, bool start) { reader.observe(n, start); });
    if (!collector.parse(body)) return kRsBadXml;
    remoteRequestData& r = *reader.record;
    r.computedHash = reader.digest.finish();
    if (!r.request_id || !r.subject_quoted || !r.eku) return kRsMissingData;
    if (!r.hash || r.hash->size() != 20 || std::memcmp(r.hash->data(), r.computedHash.data(), 20) != 0)
        return kRsCorruptData;
    return reader.record;
}

}  // namespace quorvex
