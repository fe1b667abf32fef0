/*
 * Streams a request description XML document through expat into a remoteRequestData record,
 * keeping memory and work within the description's input budget. The element handlers map names to
 * Field values and collect text only for elements the record keeps. Each kept element is stored
 * when it ends, and its subject_quoted, oid-inside-eku and export texts feed a SHA-1
 * DescriptionDigest in document order. Callers feed every chunk, then call finish, which ends the
 * parse, checks the required fields and compares the decoded hash_quoted with the computed digest;
 * refusal is read afterwards. parseRequestDescription drives that sequence over a buffered body.
 */
#include "request/RequestDescription.h"

#include <expat.h>
#include <openssl/evp.h>

#include <algorithm>

#include <cstring>
#include <limits>

#include "common/AsciiText.h"
#include "common/ExpatPtr.h"
#include "common/Hex.h"
#include "common/InputBudgets.h"
#include "common/RequestSystemError.h"
#include "xml/ElementCollector.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

// The elements whose text the record keeps, and "eku", which only marks
// where "oid" counts. Names compare without regard to ASCII case.
enum class Field {
    None,
    RequestId,
    Template,
    SubjectQuoted,
    Code,
    HashQuoted,
    Export,
    License,
    EmbedCpLicense,
    CertStartDate,
    CertExpirationDate,
    CertPeriod,
    PolicyLevel,
    Nonqualified,
    Egais,
    TokenType,
    CryptoStandart,
    CryptoProvider,
    TemplateOid,
    Ord,
    IdentificationKind,
    SubjectAltName,
    Oid,
    // Never stored itself; while open, it makes oid elements count as extended key usage entries.
    Eku,
};

struct NamedField {
    std::string_view name;
    Field field;
};

// Scanned linearly by fieldOf; each name maps to exactly one Field.
constexpr NamedField kFields[] = {
    {"request_id", Field::RequestId},
    {"template", Field::Template},
    {"subject_quoted", Field::SubjectQuoted},
    {"code", Field::Code},
    {"hash_quoted", Field::HashQuoted},
    {"export", Field::Export},
    {"license", Field::License},
    {"embedCPLicense", Field::EmbedCpLicense},
    {"certStartDate", Field::CertStartDate},
    {"certExpirationDate", Field::CertExpirationDate},
    {"certPeriod", Field::CertPeriod},
    {"policyLevel", Field::PolicyLevel},
    {"nonqualified", Field::Nonqualified},
    {"egais", Field::Egais},
    {"token_type", Field::TokenType},
    {"cryptoStandart", Field::CryptoStandart},
    {"cryptoProvider", Field::CryptoProvider},
    {"templateOid", Field::TemplateOid},
    {"ord", Field::Ord},
    {"identificationKind", Field::IdentificationKind},
    {"subjectAltName", Field::SubjectAltName},
    {"oid", Field::Oid},
    {"eku", Field::Eku},
};

// Called for every element start and end: the length check keeps the common
// case (an element nobody reads) to a few comparisons.
Field fieldOf(const char* name) {
    const std::string_view n(name);
    // 3 and 18 are the lengths of the shortest and longest names in kFields ("oid",
    // "certExpirationDate", "identificationKind"), so adding a longer name to the table also
    // requires raising this bound.
    if (n.size() < 3 || n.size() > 18) return Field::None;
    for (const auto& f : kFields)
        if (f.name.size() == n.size() && equalsIgnoringCase(f.name, n)) return f.field;
    return Field::None;
}

// A text the rest of the program reads as Unicode; an empty one is absent.
std::optional<std::string> wideText(const std::string& bytes) {
    // Because store assigns this result directly, an empty occurrence resets the field to absent,
    // even after an earlier non-empty one.
    if (bytes.empty()) return std::nullopt;
    return wellFormedUtf8(bytes);
}

// Leading blanks skipped, then decimal digits as far as they go; no digits read as 0.
std::uint32_t readUnsigned(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        // Saturates at the 32-bit maximum instead of wrapping: "99999999999" reads as 4294967295,
        // "  42x" as 42, "abc" as 0.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// Element text is collected from an element's start until any element ends;
// every start empties it. Only the end of a recorded element reads it.
struct RequestDescriptionParser::State {
    // Holds null if expat cannot create a parser; the constructor then marks the state failed.
    ExpatParserPtr parser{XML_ParserCreate(nullptr)};
    std::shared_ptr<remoteRequestData> record = std::make_shared<remoteRequestData>();
    DescriptionDigest digest;
    // The description's budget row, consulted on every start, end and text callback and in feed.
    const InputBudget& budget = inputBudget(BudgetedInput::RequestDescription);
    std::string text;
    // Set once the current element's text passes maxTextBytes; each start resets it.
    bool textTooLong = false;
    bool collecting = false;
    // True between an eku start and its end, so only oid elements inside it are recorded.
    bool insideEku = false;
    bool failed = false;  // not well-formed XML, or a budget exceeded
    bool fed = false;     // an empty body is a document without elements, not broken XML
    // Running totals checked against maxBytes, maxElements and maxEntries; depth is the current
    // nesting level.
    std::int64_t bytes = 0;
    std::int64_t elements = 0;
    std::int64_t oids = 0;
    int depth = 0;
    std::optional<BudgetRefusal> refusal;

    // Stops the parser at once: nothing more of the document is read or kept.
    void refuse(BudgetLimit limit, std::string entry = {}) {
        // Only the first refusal is kept, so refusal() names the bound that actually stopped
        // parsing.
        if (!refusal) refusal = BudgetRefusal{BudgetedInput::RequestDescription, limit, std::move(entry)};
        failed = true;
        // A non-resumable stop: the XML_Parse call that ran this callback returns failure, and
        // feed then reports false.
        XML_StopParser(parser.get(), XML_FALSE);
    }

    // Character data is only wanted while collecting: expat skips the
    // callback entirely for the rest of the document.
    void setCollecting(bool on) {
        if (on == collecting) return;
        collecting = on;
        // Swaps the handler only on a change, since every element end calls this.
        XML_SetCharacterDataHandler(parser.get(), on ? onText : nullptr);
    }

    bool recorded(Field f) const {
        // An oid is kept only inside eku; eku itself and unknown names are never stored.
        return f != Field::None && f != Field::Eku && (f != Field::Oid || insideEku);
    }

    static void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char**) {
        auto* s = static_cast<State*>(user);
        if (s->failed) return;
        // Both counters rise before the comparison, so an element at depth maxDepth + 1, or the
        // element numbered maxElements + 1, is refused.
        if (++s->depth > s->budget.maxDepth) return s->refuse(BudgetLimit::Depth);
        if (++s->elements > s->budget.maxElements) return s->refuse(BudgetLimit::Elements);
        const Field f = fieldOf(name);
        // Set before recorded() is asked, so oid children of this eku are collected.
        if (f == Field::Eku) s->insideEku = true;
        if (s->recorded(f)) s->setCollecting(true);
        // When a child starts, text gathered for an enclosing element is dropped, and the overflow
        // flag starts fresh for the new element.
        s->text.clear();
        s->textTooLong = false;
    }

    static void XMLCALL onEnd(void* user, const XML_Char* name) {
        auto* s = static_cast<State*>(user);
        if (s->failed) return;
        --s->depth;
        const Field f = fieldOf(name);
        if (s->recorded(f)) {
            // An overflow refuses the document only when a kept element ends on it; the element's
            // name goes into the refusal.
            if (s->textTooLong) return s->refuse(BudgetLimit::TextBytes, name);
            // Counts every kept oid, empty ones included; the oid numbered maxEntries + 1 is
            // refused before it is stored.
            if (f == Field::Oid && ++s->oids > s->budget.maxEntries)
                return s->refuse(BudgetLimit::Entries, "oid");
            s->store(f);
        }
        if (f == Field::Eku) s->insideEku = false;
        // Collection stops at every end, kept or not, until the next recorded element starts.
        s->setCollecting(false);
    }

    static void XMLCALL onText(void* user, const XML_Char* data, int length) {
        auto* s = static_cast<State*>(user);
        // After an overflow, further text for this element is ignored until the next start clears
        // the flag.
        if (s->textTooLong || length <= 0) return;
        if (s->text.size() + static_cast<std::size_t>(length) >
            static_cast<std::size_t>(s->budget.maxTextBytes)) {
            // Remember only that it overflowed: the text is refused if a recorded element ends on it.
            s->textTooLong = true;
            s->text.clear();
            return;
        }
        s->text.append(data, static_cast<std::size_t>(length));
    }

    void store(Field f) {
        remoteRequestData& r = *record;
        // These three texts enter the digest raw, before any conversion, each time they occur and
        // in document order; add skips empty ones.
        if (f == Field::SubjectQuoted || f == Field::Oid || f == Field::Export) digest.add(text);
        switch (f) {
            case Field::RequestId:
                r.request_id = wideText(text);
                break;
            case Field::Template:
                r.template_ = wideText(text);
                break;
            case Field::SubjectQuoted:
                r.subject_quoted = wideText(text);
                break;
            case Field::Code:
                r.code = wideText(text);
                break;
            case Field::SubjectAltName:
                r.subjectAltName = wideText(text);
                break;
            case Field::HashQuoted:
                r.hash = hexDecode(text);
                break;
            case Field::Oid:
                if (!text.empty()) {
                    // The list is created only by a non-empty oid, so an eku without one leaves
                    // eku absent, and finish then reports missing data.
                    if (!r.eku) r.eku.emplace();
                    r.eku->push_back(*wideText(text));
                }
                break;
            case Field::Export:
                // Flags are ORed: once any occurrence reads true the flag stays set, and a later
                // false does not clear it.
                r.export_ = r.export_ || isTrueText(text);
                break;
            case Field::License:
                r.license = r.license || isTrueText(text);
                break;
            case Field::Egais:
                r.egais = r.egais || isTrueText(text);
                break;
            case Field::EmbedCpLicense:
                r.embedCPLicense = r.embedCPLicense || isTrueText(text);
                break;
            case Field::Nonqualified:
                r.nonqualified = r.nonqualified || isTrueText(text);
                break;
            case Field::TokenType:
                // These fields keep the raw bytes, empty text included, and a later occurrence
                // replaces an earlier one.
                r.token_type = text;
                break;
            case Field::CertStartDate:
                r.certStartDate = text;
                break;
            case Field::CertExpirationDate:
                r.certExpirationDate = text;
                break;
            case Field::CertPeriod:
                r.certPeriod = text;
                break;
            case Field::PolicyLevel:
                r.policyLevel = text;
                break;
            case Field::TemplateOid:
                r.templateOid = text;
                break;
            case Field::CryptoStandart:
                // An unrecognized value leaves cryptoStandart as it was, kGost2012_256 unless set
                // earlier.
                if (equalsIgnoringCase(text, "gost2001"))
                    r.cryptoStandart = kGost2001;
                else if (equalsIgnoringCase(text, "gost2012-256"))
                    r.cryptoStandart = kGost2012_256;
                else if (equalsIgnoringCase(text, "gost2012-512"))
                    r.cryptoStandart = kGost2012_512;
                break;
            case Field::CryptoProvider:
                // Any other text sets 0, the field's "none".
                r.cryptoProvider = equalsIgnoringCase(text, "cryptopro") ? 1
                                   : equalsIgnoringCase(text, "vipnet")  ? 2
                                                                         : 0;
                break;
            case Field::Ord:
                // Empty text keeps the previous value; otherwise readUnsigned applies, so text
                // without leading digits reads as 0.
                if (!text.empty()) r.ord = readUnsigned(text);
                break;
            case Field::IdentificationKind:
                if (!text.empty()) r.identificationKind = static_cast<std::int32_t>(readUnsigned(text));
                break;
            case Field::None:
            case Field::Eku:
                break;
        }
    }
};

RequestDescriptionParser::RequestDescriptionParser() : state_(std::make_unique<State>()) {
    XML_ParserStruct* p = state_->parser.get();
    // Without a parser the state is failed from the start: feed returns false and finish reports
    // BadXml.
    if (!p) {
        state_->failed = true;
        return;
    }
    // Only the element handlers are installed here; setCollecting adds and removes the text
    // handler.
    XML_SetUserData(p, state_.get());
    XML_SetElementHandler(p, State::onStart, State::onEnd);
}

RequestDescriptionParser::~RequestDescriptionParser() = default;

bool RequestDescriptionParser::feed(const char* data, std::size_t n) {
    State& s = *state_;
    if (s.failed) return false;
    if (n > 0) s.fed = true;
    // Written as maxBytes - bytes so the sum cannot overflow. A chunk that would pass the total is
    // refused whole, before expat sees any of it.
    if (static_cast<std::int64_t>(n) > s.budget.maxBytes - s.bytes) {
        // Set directly rather than through refuse, because no parse is running that needs
        // stopping.
        s.refusal = BudgetRefusal{BudgetedInput::RequestDescription, BudgetLimit::Bytes, {}};
        s.failed = true;
        return false;
    }
    s.bytes += static_cast<std::int64_t>(n);
    while (n > 0) {
        // expat takes an int length: large blocks go in slices.
        const std::size_t slice = std::min<std::size_t>(n, 1u << 30);
        // XML_FALSE marks the document as unfinished; finish makes the final call.
        if (XML_Parse(s.parser.get(), data, static_cast<int>(slice), XML_FALSE) != XML_STATUS_OK) {
            s.failed = true;
            return false;
        }
        data += slice;
        n -= slice;
    }
    return true;
}

const std::optional<BudgetRefusal>& RequestDescriptionParser::refusal() const {
    return state_->refusal;
}

Result<std::shared_ptr<remoteRequestData>> RequestDescriptionParser::finish() {
    State& s = *state_;
    // The final call is skipped when no bytes arrived, so an empty body is not a parse error: it
    // reaches the checks below and fails as missing data.
    if (!s.failed && s.fed && XML_Parse(s.parser.get(), nullptr, 0, XML_TRUE) != XML_STATUS_OK)
        s.failed = true;
    if (s.failed) return requestSystemError(RequestSystemError::BadXml);
    remoteRequestData& r = *s.record;
    // The digest is finished after the whole document, before any field check.
    const auto computed = s.digest.finish();
    // Without our own digest the description's integrity cannot be confirmed.
    if (!computed) return requestSystemError(RequestSystemError::CorruptData);
    r.computedHash = *computed;
    // The record is returned only when request_id, subject_quoted and at least one non-empty eku
    // oid are present.
    if (!r.request_id || !r.subject_quoted || !r.eku)
        return requestSystemError(RequestSystemError::MissingData);
    // hash_quoted must decode to exactly 20 bytes equal to the SHA-1 computed over the collected
    // texts; an absent value counts as corruption too.
    if (!r.hash || r.hash->size() != 20 || std::memcmp(r.hash->data(), r.computedHash.data(), 20) != 0)
        return requestSystemError(RequestSystemError::CorruptData);
    return s.record;
}

DescriptionDigest::DescriptionDigest() : ctx_(EVP_MD_CTX_new()) {
    // ok_ stays false if the context cannot be allocated or initialised; add then does nothing and
    // finish returns nothing.
    ok_ = ctx_ && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha1(), nullptr) == 1;
}

DescriptionDigest::~DescriptionDigest() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void DescriptionDigest::add(std::string_view text) {
    // The first failed update clears ok_, so finish reports the digest as unavailable instead of
    // returning a partial one.
    if (ok_ && !text.empty())
        ok_ = EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), text.data(), text.size()) == 1;
}

std::optional<std::array<unsigned char, 20>> DescriptionDigest::finish() {
    std::array<unsigned char, 20> out{};
    unsigned int n = 0;
    if (!ok_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &n) != 1 || n != out.size())
        return std::nullopt;
    // Any second call to finish returns nothing.
    ok_ = false;  // a context is finished once
    return out;
}

std::string DescriptionDigest::hex(const std::array<unsigned char, 20>& digest) {
    return hexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

Result<std::shared_ptr<remoteRequestData>> parseRequestDescription(ASVariableBuffer& body,
                                                                   std::optional<BudgetRefusal>* refusal) {
    RequestDescriptionParser parser;
    constexpr std::int64_t kChunkSize = 32768;
    // A 32 KiB buffer on the stack, refilled on each pass.
    char chunk[kChunkSize];
    for (;;) {
        const std::int64_t n = body.read(chunk, kChunkSize);
        if (n < 0)
            return requestSystemError(RequestSystemError::BadXml);  // the body itself could not be read back
        if (n == 0) break;
        // A refused or broken chunk stops reading; finish then reports BadXml because the state is
        // failed.
        if (!parser.feed(chunk, static_cast<std::size_t>(n))) break;
    }
    auto result = parser.finish();
    // Copied after finish, so it also covers a refusal raised during the final parse call.
    if (refusal) *refusal = parser.refusal();
    return result;
}

}  // namespace quorvex
