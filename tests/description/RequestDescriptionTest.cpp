/*
 * Tests the streaming reader of request descriptions. parse() and byte-by-byte feeding build a
 * remoteRequestData from XML, and hash_quoted must match, in any hex case, the digest
 * DescriptionDigest computes over the decoded subject, the eku oids and the export text in
 * document order. codeOf reduces each outcome to 0 or a request-system code. In these cases 1
 * means broken XML, 6 missing data and 7 a hash failure.
 */
#include <gtest/gtest.h>

#include "request/RequestDescription.h"

using namespace quorvex;

namespace {

std::string digestOf(std::initializer_list<std::string_view> texts) {
    DescriptionDigest d;
    for (auto t : texts) d.add(t);
    const auto digest = d.finish();
    EXPECT_TRUE(digest.has_value());
    return digest ? DescriptionDigest::hex(*digest) : std::string();
}

Result<std::shared_ptr<remoteRequestData>> parse(const std::string& doc) {
    ASVariableBuffer b;
    b.append(doc);
    return parseRequestDescription(b);
}

int codeOf(const Result<std::shared_ptr<remoteRequestData>>& r) {
    if (r) return 0;
    EXPECT_EQ(r.error().origin, ErrorOrigin::RequestSystem);
    return static_cast<int>(r.error().value);
}

// kSubject is the raw element text with &quot; entities. kSubjectText is what the reader keeps
// after decoding, and that decoded text is what enters the digest.
const std::string kSubject = "CN=\"Иванов Иван\", O=\"ООО &quot;Рога&quot;\"";
const std::string kSubjectText = "CN=\"Иванов Иван\", O=\"ООО \"Рога\"\"";

// Element names match in any case, so REQUEST_ID fills request_id. extra goes after hash_quoted,
// and none of the extras used below changes the digest.
std::string document(const std::string& hash, const std::string& extra = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Request><REQUEST_ID>42</REQUEST_ID>"
           "<subject_quoted>" +
           kSubject +
           "</subject_quoted>"
           "<eku><oid>1.3.6.1.5.5.7.3.2</oid><oid>1.3.6.1.5.5.7.3.4</oid></eku>"
           "<export>0</export><hash_quoted>" +
           hash + "</hash_quoted>" + extra + "</Request>";
}

const std::string kGoodHash = digestOf({kSubjectText, "1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4", "0"});

}  // namespace

// ord skips leading spaces and stops at the first non-digit, giving 17. An empty policyLevel is
// present as empty text, an absent certStartDate stays unset, and the oid 9.9 outside eku is not
// added.
TEST(RequestDescription, ReadsFieldsAndChecksTheDigest) {
    auto r =
        parse(document(kGoodHash,
                       "<template>КЭП</template><token_type>SCARD_TYPE_RUTOKEN_ECP</token_type>"
                       "<cryptoStandart>GOST2012-512</cryptoStandart><cryptoProvider>ViPNet</cryptoProvider>"
                       "<ord>  17abc</ord><identificationKind>0</identificationKind><policyLevel/>"
                       "<certPeriod>1 год</certPeriod><oid>9.9</oid><subjectAltName>CN=x</subjectAltName>"));
    ASSERT_EQ(codeOf(r), 0);
    const auto& d = *r.value();
    EXPECT_EQ(d.request_id, "42");
    EXPECT_EQ(d.subject_quoted, kSubjectText);
    EXPECT_EQ(*d.eku, (std::vector<std::string>{"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"}));
    EXPECT_FALSE(d.export_);
    EXPECT_EQ(d.template_, "КЭП");
    EXPECT_EQ(d.token_type, "SCARD_TYPE_RUTOKEN_ECP");
    EXPECT_EQ(d.cryptoStandart, kGost2012_512);
    EXPECT_EQ(d.cryptoProvider, 2);
    EXPECT_EQ(d.ord, 17u);
    EXPECT_EQ(d.identificationKind, 0);
    ASSERT_TRUE(d.policyLevel.has_value());
    EXPECT_EQ(*d.policyLevel, "");
    EXPECT_FALSE(d.certStartDate.has_value());
    EXPECT_EQ(d.certPeriod, "1 год");
    EXPECT_EQ(d.subjectAltName, "CN=x");
}

// A digest one character short or long, altered, empty or non-hex gives 7, and so does a missing
// hash element. Lowercase hex passes.
TEST(RequestDescription, HashEdgeCases) {
    std::string lower = kGoodHash;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string wrong = kGoodHash;
    // Choosing a letter other than the current one guarantees the digest differs.
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    struct Case {
        std::string hash;
        int code;
    } cases[] = {
        {kGoodHash, 0}, {lower, 0}, {kGoodHash.substr(0, 39), 7},        {kGoodHash + "0", 7},
        {wrong, 7},     {"", 7},    {kGoodHash.substr(0, 38) + "zz", 7},
    };
    for (const auto& c : cases) EXPECT_EQ(codeOf(parse(document(c.hash))), c.code) << c.hash;
    // No hash element at all.
    EXPECT_EQ(codeOf(parse("<r><request_id>1</request_id><subject_quoted>CN=a</subject_quoted>"
                           "<eku><oid>1.2</oid></eku></r>")),
              7);
}

TEST(RequestDescription, DigestCoversExactlyTheProtectedTexts) {
    // Two subjects enter in order; the second is kept. An oid outside eku is neither kept nor hashed.
    // export "0" is hashed and leaves the flag false.
    const std::string doc =
        "<r><request_id>1</request_id><subject_quoted>CN=a</subject_quoted>"
        "<oid>7.7</oid><eku><oid>1.2</oid><oid></oid></eku><subject_quoted>CN=b</subject_quoted>"
        "<export>0</export><hash_quoted>" +
        digestOf({"CN=a", "1.2", "CN=b", "0"}) + "</hash_quoted></r>";
    auto r = parse(doc);
    ASSERT_EQ(codeOf(r), 0);
    EXPECT_EQ(r.value()->subject_quoted, "CN=b");
    // The empty oid inside eku is dropped and is not part of the digest list.
    EXPECT_EQ(*r.value()->eku, std::vector<std::string>{"1.2"});
    EXPECT_FALSE(r.value()->export_);
}

// Empty input is missing data (6), not broken XML. An eku of only empty oids and an absent or
// empty request_id also give 6, while unclosed or mismatched tags and plain text give 1.
TEST(RequestDescription, MissingDataAndBrokenXml) {
    struct Case {
        std::string doc;
        int code;
    } cases[] = {
        {"", 6},
        {"<r><request_id>1</request_id><subject_quoted>CN=a</subject_quoted><eku><oid/><oid></oid></eku></r>",
         6},
        {"<r><subject_quoted>CN=a</subject_quoted><eku><oid>1.2</oid></eku></r>", 6},
        {"<r><request_id></request_id><subject_quoted>CN=a</subject_quoted><eku><oid>1.2</oid></eku></r>", 6},
        {"<r><request_id>1</request_id><subject_quoted>CN=a</subject_quoted><eku><oid>1.2</oid></eku>", 1},
        {"<r><request_id>1</r>", 1},
        {"plain text", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(codeOf(parse(c.doc)), c.code) << c.doc;
}

// The reader holds only what the record keeps: a huge element nobody reads
// passes, a kept text beyond the limit refuses the document, and the outcome
// does not depend on how the bytes are cut.
TEST(RequestDescription, MemoryIsBoundedByWhatTheRecordKeeps) {
    // One byte past the text budget; it is refused only where the element's text is collected.
    const std::string huge(
        static_cast<std::size_t>(inputBudget(BudgetedInput::RequestDescription).maxTextBytes) + 1, 'x');
    EXPECT_EQ(codeOf(parse(document(kGoodHash, "<note>" + huge + "</note>"))), 0);
    EXPECT_EQ(codeOf(parse(document(kGoodHash, "<code>" + huge + "</code>"))), 1);
    // Text collected inside a child of a kept element ends up in it, so it is bounded too.
    EXPECT_EQ(codeOf(parse(document(kGoodHash, "<code><note>" + huge + "</note></code>"))), 1);
    // A long text that a later element start discards does no harm.
    EXPECT_EQ(codeOf(parse(document(kGoodHash, "<code>" + huge + "<note/></code>"))), 0);

    const std::string doc = document(kGoodHash, "<template>КЭП</template><certPeriod>1 год</certPeriod>");
    RequestDescriptionParser byteByByte;
    // One byte per call splits every two-byte Cyrillic letter across calls, and the letters must
    // still decode.
    for (char c : doc) ASSERT_TRUE(byteByByte.feed(&c, 1));
    auto r = byteByByte.finish();
    ASSERT_EQ(codeOf(r), 0);
    EXPECT_EQ(r.value()->template_, "КЭП");
    EXPECT_EQ(r.value()->certPeriod, "1 год");
    EXPECT_EQ(r.value()->subject_quoted, kSubjectText);
}

TEST(RequestDescription, ValueReadingRules) {
    // Returns an empty record on failure so the chained reads stay valid after a failed check.
    auto withExtra = [&](const std::string& extra) {
        auto r = parse(document(kGoodHash, extra));
        EXPECT_EQ(codeOf(r), 0) << extra;
        return r ? r.value() : std::make_shared<remoteRequestData>();
    };
    // Standard and provider names match in any case, and an unknown provider reads as 0.
    EXPECT_EQ(withExtra("<cryptoStandart>gost2012</cryptoStandart>")->cryptoStandart, kGost2012_256);
    EXPECT_EQ(withExtra("<cryptoStandart>Gost2001</cryptoStandart>")->cryptoStandart, kGost2001);
    EXPECT_EQ(withExtra("<cryptoProvider>cryptoPRO</cryptoProvider>")->cryptoProvider, 1);
    EXPECT_EQ(withExtra("<cryptoProvider>x</cryptoProvider>")->cryptoProvider, 0);
    // A later empty ord does not overwrite 5. x5 reads as 0 because no digit comes first.
    EXPECT_EQ(withExtra("<ord>5</ord><ord></ord>")->ord, 5u);
    EXPECT_EQ(withExtra("<ord>x5</ord>")->ord, 0u);
    EXPECT_FALSE(withExtra("<identificationKind></identificationKind>")->identificationKind.has_value());
    EXPECT_TRUE(withExtra("<nonqualified>YES</nonqualified>")->nonqualified);
    EXPECT_FALSE(withExtra("<license>no</license>")->license);
    // Text after a child element inside a recognised element is lost.
    EXPECT_EQ(withExtra("<template>a<b/>c</template>")->template_, std::nullopt);
}
