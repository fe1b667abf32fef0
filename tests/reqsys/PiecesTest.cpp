// The server's own readers and writers: name strings, form bodies, strict
// Base64, state records and the readable marker description.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Description.h"
#include "Pki.h"
#include "Record.h"
#include "Server.h"
#include "common/Base64.h"

namespace quorvex::reqsys {
namespace {

// Each name is composed and then parsed back, and the result must equal the input vector in full.
// Order, repeated OIDs, commas and quotes inside values, blanks at the edges and an empty value
// must therefore all survive the round trip.
TEST(NameStrings, ComposedStringsParseBackToTheSameValues) {
    const std::vector<std::vector<std::pair<std::string, std::string>>> names = {
        {{"2.5.4.3", "Иванов, Иван"}, {"2.5.4.4", "Иванов"}},
        {{"2.5.4.10", "ООО \"Ромашка\""}, {"2.5.4.6", "RU"}},
        {{"2.5.4.3", "\"начало"}, {"2.5.4.3", "конец\""}, {"2.5.4.3", "в \"\" середине"}},
        {{"2.5.4.3", " пробелы по краям "}, {"2.5.4.3", ""}},
    };
    // The composed text is streamed on failure, so a mismatch shows the exact string the parser
    // read.
    for (const auto& name : names)
        EXPECT_EQ(parseNameString(composeNameString(name)), name) << composeNameString(name);
    // The client's grammar: blanks around parts dropped, pieces without "=" skipped.
    EXPECT_EQ(parseNameString(" 2.5.4.6 = RU ,,junk, 2.5.4.3=\"a,b\""),
              (std::vector<std::pair<std::string, std::string>>{{"2.5.4.6", "RU"}, {"2.5.4.3", "a,b"}}));
}

// Fields come back as an ordered vector of pairs, so the test checks field order as well as the
// decoding.
TEST(FormBodies, PercentDecodedInOrderAndMalformedRefused) {
    // In this body "%20" and "+" both become a space. "%26" becomes an '&' inside the value
    // without splitting the field. The two escapes of "c" become two raw bytes that together form
    // one UTF-8 letter, and the empty value of "b" is kept.
    auto fields = parseFormBody("a=x%20y%26&b=&c=%D0%AF+z");
    ASSERT_TRUE(fields);
    EXPECT_EQ(*fields,
              (std::vector<std::pair<std::string, std::string>>{{"a", "x y&"}, {"b", ""}, {"c", "Я z"}}));
    // An empty body is a success with no fields, which keeps it apart from the malformed bodies
    // below.
    EXPECT_TRUE(parseFormBody("")->empty());
    // Refused here: a piece without '=', an empty key, a trailing '&', a truncated escape, a
    // non-hex escape and an empty piece between two '&'.
    for (const char* bad : {"a", "=x", "a=1&", "a=%4", "a=%zz", "a=1&&b=2"})
        EXPECT_FALSE(parseFormBody(bad)) << bad;
}

TEST(StrictBase64, RoundTripsAndRefusesWhatIsNotCanonicalText) {
    // The 4-byte case is built with an explicit length, so its NUL and high bytes reach the
    // encoder.
    for (std::string bytes : {std::string(""), std::string("a"), std::string("ab"), std::string("abc"),
                              std::string("\0\xff\x10\x80", 4)}) {
        // The empty string is skipped because the decoder refuses "" (see the refused list below),
        // so it cannot round-trip.
        if (bytes.empty()) continue;
        EXPECT_EQ(base64DecodeCanonical(base64Encode(bytes)), bytes);
    }
    // One fixed encoding pins the alphabet, so encoder and decoder cannot agree on a wrong one.
    EXPECT_EQ(base64Encode("abc"), "YWJj");
    // Canonical means exactly one spelling per byte string. Refused: empty text, a length that is
    // not a multiple of four, padding in the middle or followed by data, all padding, whitespace,
    // a trailing newline, and "YR==", which decodes like "YQ==" but leaves non-zero unused bits.
    for (const char* bad : {"", "YWJ", "YW=j", "YWJj\n", "Y WJ", "YQ==YQ==", "====", "YQ=a", "YR=="})
        EXPECT_FALSE(base64DecodeCanonical(bad)) << bad;
}

TEST(Records, AnyBytesSurviveOneLinePerEntry) {
    Record r;
    // The length 26 keeps the embedded NUL and the DEL byte after it. The value also holds a
    // newline, a CR, a tab and a backslash.
    r.add("k", std::string("line\nbreak\r\ttab\\slash\0nul\x7f", 26));
    // The key is added a second time, and all() must return both values in insertion order.
    r.add("k", "второй");
    std::string text = r.serialize();
    // Two entries give exactly two newlines, so the raw newline inside the first value must have
    // been escaped.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    auto back = Record::parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->all("k"), r.all("k"));
    // The parse is refused for a line without '=', a key containing a space or '!', and an unknown
    // backslash escape.
    EXPECT_FALSE(Record::parse("no equals sign\n"));
    EXPECT_FALSE(Record::parse("bad key!=1\n"));
    EXPECT_FALSE(Record::parse("k=\\q\n"));
    // Printable ASCII and non-ASCII text pass through unchanged. Newline, 0x01 and the byte 0xFF
    // become uppercase \xNN, and a backslash is doubled, so escapes in a log line cannot be
    // mistaken for literal text.
    EXPECT_EQ(logSafe("ok Юникод\n\x01\xff\\"), "ok Юникод\\x0A\\x01\\xFF\\\\");
}

TEST(ReadableDescription, AliasesDefaultsAndErrors) {
    std::string error;
    // The comment line is skipped, the two subject lines join into one name, and the eku line
    // splits at commas.
    auto d = parseReadableDescription(
        "# a comment\n"
        "subject = 2.5.4.3=Иванов, Иван\n"
        "subject = 2.5.4.6=RU\n"
        "eku = 1.3.6.1.5.5.7.3.2, 1.3.6.1.5.5.7.3.4\n"
        "algorithm = GOST2012-512\n"
        "policy_level = KC2\n"
        "auto_issue = yes\n",
        &error);
    ASSERT_TRUE(d) << error;
    // The value containing a comma is quoted, and the parts are joined by commas with no blanks.
    EXPECT_EQ(d->value("subject_quoted"), "2.5.4.3=\"Иванов, Иван\",2.5.4.6=RU");
    EXPECT_EQ(d->all("eku"), (std::vector<std::string>{"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"}));
    // The "algorithm" key is stored as "cryptoStandart" with its value lowercased, and
    // policy_level is renamed to policyLevel.
    EXPECT_EQ(d->value("cryptoStandart"), "gost2012-512");
    EXPECT_EQ(d->value("policyLevel"), "KC2");
    EXPECT_TRUE(d->flag("auto_issue"));
    // completeDescription adds a request_id and leaves the algorithm that was given untouched.
    completeDescription(*d);
    EXPECT_TRUE(d->has("request_id"));
    EXPECT_EQ(d->value("cryptoStandart"), "gost2012-512");

    // Each input must fail: a line without '=', an unknown key, a subject part whose type is not a
    // dotted OID, an OID containing a letter, an unknown algorithm, an unreadable flag, a marker
    // containing '/', and a control byte inside a subject value.
    for (const char* bad : {"nonsense", "colour = red", "subject = CN=Иван", "eku = 1.2.x", "algorithm = rsa",
                            "auto_issue = maybe", "marker = a/b",
                            "subject = 2.5.4.3=a\x01"
                            "b",
                            // A value of quotes alone has no spelling the client's name parser reads back.
                            "subject = 2.5.4.3=\"\""}) {
        EXPECT_FALSE(parseReadableDescription(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(DescriptionDocument, EscapedTextsAndOmittedElements) {
    Record d;
    d.set("request_id", "1");
    d.set("subject_quoted", "2.5.4.3=\"<A & B>\"\r");
    d.add("eku", "1.3.6.1.5.5.7.3.2");
    std::string xml = renderDescription(d);
    // Quotes, angle brackets and '&' become entities. The CR becomes the numeric reference &#13;,
    // which an XML parser keeps instead of normalising away as a line end.
    EXPECT_NE(xml.find("<subject_quoted>2.5.4.3=&quot;&lt;A &amp; B&gt;&quot;&#13;</subject_quoted>"),
              std::string::npos);
    // The second argument lists elements to leave out. "EKU" still removes <eku>, so the names
    // match regardless of case.
    std::string without = renderDescription(d, {"EKU", "hash_quoted"});
    EXPECT_EQ(without.find("<eku>"), std::string::npos);
    EXPECT_EQ(without.find("<hash_quoted>"), std::string::npos);
    // Elements not in the list are still rendered.
    EXPECT_NE(without.find("<request_id>1</request_id>"), std::string::npos);
}

}  // namespace
}  // namespace quorvex::reqsys

namespace quorvex::reqsys {
namespace {

TEST(CertificationAuthorities, MadeOnceWhenSeveralStartTogether) {
    // mkdtemp replaces the trailing X's in place, which works because std::string::data() is
    // writable.
    std::string dir = ::testing::TempDir() + "reqsys-ca-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir.data()));
    StateDir state(dir);
    // The state directory must be prepared before any thread opens the CA.
    ASSERT_TRUE(state.prepare());
    // Each thread writes only its own slot, so no lock is needed. A slot left empty means that
    // thread failed.
    std::vector<std::string> issuers(4), tls(4);
    std::vector<std::thread> starters;
    for (size_t i = 0; i < issuers.size(); ++i) {
        // The index is captured by value. Everything else, including the result vectors, is
        // captured by reference.
        starters.emplace_back([&, i] {
            std::string error;
            auto ca = IssuingCa::open(state, &error);
            if (ca) issuers[i] = certificateDer(ca->certificate());
            if (ensureTlsMaterial(state, &error)) tls[i] = *state.readFile("tls-ca.pem");
        });
    }
    // All threads are joined before any slot is read.
    for (auto& t : starters) t.join();
    for (size_t i = 0; i < issuers.size(); ++i) {
        EXPECT_FALSE(issuers[i].empty());
        // Every thread must see the same CA and TLS material as the first one, which shows only
        // one pair was generated despite the simultaneous start.
        EXPECT_EQ(issuers[i], issuers[0]);
        EXPECT_EQ(tls[i], tls[0]);
    }
    // What is on disk is one pair: reopening finds the same CA.
    std::string error;
    auto again = IssuingCa::open(state, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(certificateDer(again->certificate()), issuers[0]);
    // Removal is skipped if an earlier ASSERT returns from the test.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvex::reqsys
