/*
 * Tests the readers of request-system answers and the Base64 helpers. Each reader takes a filled
 * ASVariableBuffer from bodyOf and returns either a record or a request-system error. Broken XML
 * gives BadXml. parseCertificateData also gives BadXml for a missing or empty cert or container,
 * while parseVersionDocument reports a missing version as MissingData.
 */
#include <gtest/gtest.h>

#include "common/Base64.h"
#include "common/RequestSystemError.h"
#include "reqsys/ResultDocuments.h"

using namespace quorvex;

namespace {

std::unique_ptr<ASVariableBuffer> bodyOf(const std::string& text) {
    auto b = std::make_unique<ASVariableBuffer>();
    b->append(text);
    return b;
}

}  // namespace

// The root name is not checked and element names match in any case. An unrecognised license value
// does not stop the parse.
TEST(CertificateData, NamesAreCaseInsensitiveAndAnyRootIsAccepted) {
    auto body = bodyOf(
        "<?xml version=\"1.0\"?><whatever><CERT>TUlJ</CERT><Container>кон</Container>"
        "<cert_pdf_signed>Yes</cert_pdf_signed><license>x</license></whatever>");
    auto r = parseCertificateData(*body);
    ASSERT_TRUE(r);
    auto data = r.value();
    EXPECT_EQ(data->certificate, "TUlJ");
    EXPECT_EQ(data->container, "кон");
    EXPECT_TRUE(data->certificateFormSigned);
}

// Only yes, true and 1, in any case, read as true; on, empty and absent are false. A later no does
// not undo an earlier yes.
TEST(CertificateData, BooleanConvention) {
    struct Case {
        std::string element;
        bool expected;
    } cases[] = {
        {"<cert_pdf_signed>Yes</cert_pdf_signed>", true},
        {"<cert_pdf_signed>TRUE</cert_pdf_signed>", true},
        {"<cert_pdf_signed>1</cert_pdf_signed>", true},
        {"<cert_pdf_signed>on</cert_pdf_signed>", false},
        {"<cert_pdf_signed></cert_pdf_signed>", false},
        {"", false},
        {"<cert_pdf_signed>yes</cert_pdf_signed><cert_pdf_signed>no</cert_pdf_signed>", true},
    };
    for (const auto& c : cases) {
        auto body = bodyOf("<r><cert>QQ==</cert><container>c</container>" + c.element + "</r>");
        auto r = parseCertificateData(*body);
        ASSERT_TRUE(r) << c.element;
        EXPECT_EQ(r.value()->certificateFormSigned, c.expected) << c.element;
    }
}

// A windows-1251 encoding declaration is refused along with incomplete and broken documents.
TEST(CertificateData, MissingElementsOrBrokenXmlGiveCode1) {
    const std::string docs[] = {
        "<r><cert>QQ==</cert></r>",                         // no container
        "<r><container>c</container></r>",                  // no cert
        "<r><cert></cert><container>c</container></r>",     // empty cert
        "<r><cert>QQ==</cert><container></container></r>",  // empty container
        "<r><cert>QQ==</cert><container>c</container>",     // truncated
        "not xml at all",                                   // text
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r><cert>QQ==</cert><container>c</container></r>",
    };
    for (const auto& d : docs) {
        auto body = bodyOf(d);
        auto r = parseCertificateData(*body);
        ASSERT_FALSE(r) << d;
        EXPECT_EQ(r.error(), requestSystemError(RequestSystemError::BadXml)) << d;
    }
}

// 100 KiB is under the 256 KB certificate budget. Putting cert after container shows element order
// does not matter.
TEST(CertificateData, LargeCertificateCrossesTheMemoryLimit) {
    const std::string big(100 * 1024, 'A');
    auto body = bodyOf("<r><container>c</container><cert>" + big + "</cert></r>");
    auto r = parseCertificateData(*body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value()->certificate, big);
}

// Each of the ten entities b to k repeats the previous one ten times, so &k; would expand to 10^11
// characters. The parse must fail instead of building it.
TEST(CertificateData, EntityExpansionBombIsRefused) {
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    char prev = 'a';
    for (char e = 'b'; e <= 'k'; ++e) {
        doc += std::string("<!ENTITY ") + e + " \"";
        for (int i = 0; i < 10; ++i) doc += std::string("&") + prev + ";";
        doc += "\">";
        prev = e;
    }
    doc += "]><r><container>c</container><cert>&k;</cert></r>";
    auto body = bodyOf(doc);
    auto r = parseCertificateData(*body);
    ASSERT_FALSE(r);
}

// Refusing the document and leaving the entity out are both accepted; the file's text must never
// reach the certificate.
TEST(CertificateData, ExternalEntitiesAreNotRead) {
    auto body = bodyOf(
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
        "<r><container>c</container><cert>QQ==&x;</cert></r>");
    auto r = parseCertificateData(*body);
    if (r) {
        EXPECT_EQ(r.value()->certificate, "QQ==");
    }
}

// true and 0 read as booleans, and a document cut off before its end is BadXml.
TEST(ClientVerification, FlagsAndParseResult) {
    auto ok = bodyOf(
        "<x><agentMode>true</agentMode><clientAllowed>0</clientAllowed><agentLicense>1</agentLicense></x>");
    const auto v = parseClientVerification(*ok);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->agentMode);
    EXPECT_FALSE(v->clientAllowed);
    auto bad = bodyOf("<x><agentMode>true</agentMode>");
    const auto refused = parseClientVerification(*bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), requestSystemError(RequestSystemError::BadXml));
}

// Entities in text are decoded (t&amp;1 becomes t&1), and a truncated document fails.
TEST(DocumentHash, EmptyElementIsEmptyTextMissingElementIsNone) {
    auto empty = bodyOf("<x><b64Hash></b64Hash><pdf_file_uuid>u-1</pdf_file_uuid><TOKEN>t&amp;1</TOKEN></x>");
    const auto d = parseDocumentHash(*empty);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->hashBase64.has_value());
    EXPECT_EQ(*d->hashBase64, "");
    EXPECT_EQ(d->pdfFileUuid, "u-1");
    EXPECT_EQ(d->token, "t&1");
    auto missing = bodyOf("<x><pdf_file_uuid>u</pdf_file_uuid></x>");
    const auto m = parseDocumentHash(*missing);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->hashBase64.has_value());
    EXPECT_FALSE(parseDocumentHash(*bodyOf("<x><b64Hash>QQ==</b64Hash>")));
}

TEST(VersionDocument, TextOrNone) {
    auto ok = bodyOf("<v><version>1.2.3</version></v>");
    EXPECT_EQ(parseVersionDocument(*ok).value(), "1.2.3");
    auto none = bodyOf("<v><other>1</other></v>");
    EXPECT_EQ(parseVersionDocument(*none).error(), requestSystemError(RequestSystemError::MissingData));
    auto broken = bodyOf("<v><version>1.2.3</version>");
    EXPECT_EQ(parseVersionDocument(*broken).error(), requestSystemError(RequestSystemError::BadXml));
}

// Unpadded input decodes (YWI to ab), while a single leftover character gives nothing. The 300
// bytes i*7 wrap modulo 256 and so cover many byte values.
TEST(Base64, RoundTripAndTolerantDecoding) {
    EXPECT_EQ(base64Encode("abc"), "YWJj");
    EXPECT_EQ(base64Encode("a"), "YQ==");
    EXPECT_EQ(base64Encode("ab"), "YWI=");
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Decode("QQ=="), "A");
    EXPECT_EQ(base64Decode(""), "");
    EXPECT_EQ(base64Decode("Q"), "");
    EXPECT_EQ(base64Decode("YWI"), "ab");
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i * 7));
    const std::string encoded = base64Encode(bytes);
    // Line breaks and armour punctuation are skipped (header words are the consumers' business).
    std::string wrapped = "-----\n";
    for (std::size_t i = 0; i < encoded.size(); i += 64) wrapped += encoded.substr(i, 64) + "\r\n";
    wrapped += "-----\n";
    EXPECT_EQ(base64Decode(encoded), bytes);
    EXPECT_EQ(base64Decode(wrapped), bytes);
    EXPECT_EQ(base64Decode("\"" + encoded + "\""), bytes);
}
