/*
 * Exercises the whole path from a request or certificate, given as DER, base64 or PEM, to the
 * windows-1251 XML form document built by X509Request and X509Certificate. Golden fixtures are
 * compared byte for byte, while targeted checks convert the output with cp1251ToUtf8 and search it
 * for fragments written in UTF-8 in this source. parsesAsXml confirms through libxml2 that
 * escaping keeps every document well formed. Two helpers build fresh objects with OpenSSL, so that
 * names with control characters, markup and characters the code page lacks, and requests carrying
 * a standard extension-request attribute, can be tested without fixtures.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "FormsFixtures.h"
#include "common/Base64.h"
#include "forms/X509Certificate.h"
#include "forms/X509Request.h"
#include "reqsys/ResultDocuments.h"

using namespace quorvex;
using quorvex::test::formsFixture;

namespace {

// Converts a form document so that expected fragments can be written as plain UTF-8 literals in
// this source.
std::string utf8(const std::string& cp1251) {
    return cp1251ToUtf8(cp1251);
}

// Only whether libxml2 returns a document counts: NONET blocks network loads, and the other two
// flags keep its error and warning output quiet.
bool parsesAsXml(const std::string& document) {
    xmlDoc* doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool ok = doc != nullptr;
    xmlFreeDoc(doc);
    return ok;
}

// The reviewed documents of the fixtures, byte for byte (windows-1251).
TEST(FormDocuments, GoldenDocuments) {
    // Pairs of an input fixture and the golden document it has to produce.
    const std::pair<const char*, const char*> requests[] = {
        {"request.der", "request.form.xml"},
        {"request-extra.der", "request-extra.form.xml"},
    };
    for (const auto& [input, golden] : requests) {
        X509Request request(formsFixture(input));
        // ASSERT stops a case whose input does not parse before its empty output is compared with
        // the golden file.
        ASSERT_TRUE(request.valid()) << input;
        EXPECT_EQ(request.requestFormXml().value_or(""), formsFixture(golden)) << input;
    }
    const std::pair<const char*, const char*> certificates[] = {
        {"cert-full.pem", "cert-full.form.xml"},
        {"cert-plain.der", "cert-plain.form.xml"},
    };
    for (const auto& [input, golden] : certificates) {
        X509Certificate certificate(formsFixture(input));
        ASSERT_TRUE(certificate.valid()) << input;
        EXPECT_EQ(certificate.certificateFormXml().value_or(""), formsFixture(golden)) << input;
    }
}

// The same request as raw DER, as base64, as PEM with CRLF line ends and as PEM after unrelated
// text all give one document, and certificates read from PEM or from base64 give back the same
// DER.
TEST(FormDocuments, EveryTextFormOfTheSameObjectGivesTheSameDocument) {
    const auto der = formsFixture("request.der");
    const auto base64 = formsFixture("request.b64");
    const auto pem =
        "-----BEGIN CERTIFICATE REQUEST-----\r\n" + base64 + "-----END CERTIFICATE REQUEST-----\r\n";
    const auto expected = X509Request(der).requestFormXml();
    ASSERT_TRUE(expected);
    EXPECT_EQ(X509Request(base64).requestFormXml(), expected);
    EXPECT_EQ(X509Request(pem).requestFormXml(), expected);
    EXPECT_EQ(X509Request("junk before\n" + pem).requestFormXml(), expected);

    const auto certificateDer = formsFixture("cert-plain.der");
    EXPECT_EQ(X509Certificate(formsFixture("cert-plain.pem")).der(), certificateDer);
    EXPECT_EQ(X509Certificate(base64Encode(certificateDer)).der(), certificateDer);
}

// Empty text, plain words, a bare base64 prefix, truncated DER and a certificate offered as a
// request all leave the object invalid and produce no document.
TEST(FormDocuments, UnreadableTextGivesNoDocument) {
    for (const std::string& text :
         {std::string(), std::string("not a request"), std::string("MIIB"),
          formsFixture("request.der").substr(0, 300), formsFixture("cert-plain.der")}) {
        X509Request request(text);
        EXPECT_FALSE(request.valid());
        EXPECT_FALSE(request.requestFormXml());
    }
    // A request offered as a certificate is refused in the same way, and it yields no subject
    // attributes either.
    X509Certificate certificate(formsFixture("request.der"));
    EXPECT_FALSE(certificate.valid());
    EXPECT_FALSE(certificate.certificateFormXml());
    EXPECT_TRUE(certificate.subjectAttributes().empty());
}

// Markup characters in values come out as hexadecimal character references rather than named
// entities.
TEST(FormDocuments, RequestShowsWhatTheWizardSigned) {
    const auto xml = utf8(X509Request(formsFixture("request.der")).requestFormXml().value_or(""));
    // Subject values are escaped; the key usage is the one critical extension.
    EXPECT_NE(xml.find("<rdn-attr pki:id=\"2.5.4.10\"><name>O</name><value>ООО &#x22;Ромашка &#x26; Ко&#x22; "
                       "&#x3C;тест&#x3E;</value></rdn-attr>"),
              std::string::npos);
    EXPECT_NE(xml.find("<extension pki:order=\"1\" pki:id=\"2.5.29.15\" pki:critical=\"yes\">"),
              std::string::npos);
    // find and rfind landing on the same position is how the test proves that the critical marker
    // occurs only once.
    EXPECT_EQ(xml.find("pki:critical=\"yes\""), xml.rfind("pki:critical=\"yes\""));
    EXPECT_NE(
        xml.find("<enrollment-provider><key-spec><value>AT_KEYEXCHANGE</value></key-spec><csp-name><value>"
                 "Rutoken ECP 3.0 3a4f1b22</value></csp-name><csp-signature></csp-signature>"
                 "</enrollment-provider>"),
        std::string::npos);
    EXPECT_NE(xml.find("<value pki:unused-bits=\"0\">0440 "), std::string::npos);
}

// An attribute with no display name is named by its OID, and its value is dumped as spaced hex
// pairs.
TEST(FormDocuments, RequestAttributesOfOtherClients) {
    const auto xml = utf8(X509Request(formsFixture("request-extra.der")).requestFormXml().value_or(""));
    EXPECT_NE(
        xml.find(
            "<attribute pki:order=\"1\" pki:id=\"1.2.3.4.5\"><name>1.2.3.4.5</name><value>02 01 05</value>"
            "</attribute>\n"),
        std::string::npos);
    EXPECT_NE(xml.find("<name>Версия ОС</name><value>10.0.19045.2</value>"), std::string::npos);
    // A value that is no pair leaves its element empty; text of a pair is escaped.
    EXPECT_NE(xml.find("<name-value-pair pki:order=\"1\">\n</name-value-pair>\n"), std::string::npos);
    EXPECT_NE(xml.find("<name>Примечание</name><value>A &#x26; B &#x3C;C&#x3E;</value>"), std::string::npos);
}

TEST(FormDocuments, CertificateDetails) {
    X509Certificate full(formsFixture("cert-full.pem"));
    const auto xml = utf8(full.certificateFormXml().value_or(""));
    EXPECT_NE(xml.find("<serial-number>01 2A 3B</serial-number>\n"), std::string::npos);
    // The Cyrillic-only CA name makes the certificate qualified.
    EXPECT_NE(xml.find("<qualified pki:value=\"yes\" />"), std::string::npos);
    // A URL with "&" and "<" no longer breaks the document.
    EXPECT_NE(xml.find("[1]URL=http://crl.ostrelin.test/ca.crl?a=1&#x26;b=&#x3C;2&#x3E; "),
              std::string::npos);
    // The 512-bit CA signature shows its last 64 bytes as 32 groups.
    const auto start = xml.find("<signature-value><value>") + 24;
    // start skips the 24 characters of the two opening tags, so words holds just the text between
    // them.
    const auto words = xml.substr(start, xml.find("</value>", start) - start);
    // 32 groups of four hex digits, each followed by a space, make 160 characters.
    EXPECT_EQ(words.size(), 32u * 5);

    const auto plain =
        utf8(X509Certificate(formsFixture("cert-plain.der")).certificateFormXml().value_or(""));
    // A certificate without extensions still gets an empty extensions element, and a version field
    // of 0 is shown as 1.
    EXPECT_NE(plain.find("<extensions>\n</extensions>\n"), std::string::npos);
    EXPECT_NE(plain.find("<qualified pki:value=\"no\" />"), std::string::npos);
    EXPECT_NE(plain.find("<version pki:value=\"0\">1</version>"), std::string::npos);

    // The attribute list keeps the raw value, unescaped, unlike the XML text above.
    const auto subject = full.subjectAttributes();
    ASSERT_EQ(subject.size(), 12u);
    EXPECT_EQ(subject[4].oid, "2.5.4.3");
    EXPECT_EQ(subject[4].value, "ООО \"Ромашка & Ко\"");
}

TEST(FormDocuments, DocumentsAreWellFormedWindows1251) {
    for (const char* input : {"request.der", "request-extra.der"}) {
        auto xml = X509Request(formsFixture(input)).requestFormXml();
        ASSERT_TRUE(xml);
        EXPECT_TRUE(parsesAsXml(*xml)) << input;
    }
    for (const char* input : {"cert-full.pem", "cert-plain.der"}) {
        auto xml = X509Certificate(formsFixture(input)).certificateFormXml();
        ASSERT_TRUE(xml);
        EXPECT_TRUE(parsesAsXml(*xml)) << input;
        // "Тестовый" in windows-1251.
        if (std::string(input) == "cert-full.pem") {
            EXPECT_NE(xml->find("\xD2\xE5\xF1\xF2\xEE\xE2\xFB\xE9"), std::string::npos);
        }
    }
}

// A certificate whose subject holds what the code page and XML cannot carry.
std::string certificateWithSubject(const std::vector<std::pair<std::string, std::string>>& subject) {
    // Ed25519 signs without a separate digest, hence the null digest passed to X509_sign below.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                            EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
    // Version value 2 is the encoding of an X.509 v3 certificate.
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 7);
    X509_NAME* name = X509_get_subject_name(x.get());
    // Values go in as UTF8String bytes exactly as given, so control characters and characters
    // outside windows-1251 reach the certificate unchanged; loc -1 appends, and set 0 starts a new
    // RDN for each entry.
    for (const auto& [field, value] : subject)
        X509_NAME_add_entry_by_txt(name, field.c_str(), V_ASN1_UTF8STRING,
                                   reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0);
    // The issuer equals the subject, so the subject's CN is what the qualified check looks at.
    X509_set_issuer_name(x.get(), name);
    // The certificate is valid from now for one hour.
    X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
    X509_set_pubkey(x.get(), key.get());
    X509_sign(x.get(), key.get(), nullptr);
    unsigned char* der = nullptr;
    // i2d_X509 allocates the buffer when handed a null pointer, and the bytes are copied out
    // before it is freed.
    const int length = i2d_X509(x.get(), &der);
    std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return out;
}

// A request in the form other tools make: the standard extension request
// attribute, an Ed25519 key whose algorithm the tables do not name.
std::string requestWithExtensionRequest() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                            EVP_PKEY_free);
    std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> request(X509_REQ_new(), X509_REQ_free);
    X509_NAME_add_entry_by_txt(X509_REQ_get_subject_name(request.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("x"), -1, -1, 0);
    X509_REQ_set_pubkey(request.get(), key.get());
    // X509_REQ_add_extensions encodes the stack into the request's extension-request attribute,
    // after which the stack and its entries are freed here.
    STACK_OF(X509_EXTENSION)* extensions = sk_X509_EXTENSION_new_null();
    sk_X509_EXTENSION_push(extensions,
                           X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:FALSE"));
    sk_X509_EXTENSION_push(extensions,
                           X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "DNS:a&b.example"));
    X509_REQ_add_extensions(request.get(), extensions);
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    X509_REQ_sign(request.get(), key.get(), nullptr);
    unsigned char* der = nullptr;
    const int length = i2d_X509_REQ(request.get(), &der);
    std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return out;
}

// The extensions appear as a numbered list under the extension-request attribute, an extension
// without a sentence falls back to its OID and a dump, and the Ed25519 OID is shown as it stands
// with empty parameters.
TEST(FormDocuments, StandardExtensionRequestAndUnnamedAlgorithms) {
    auto document = X509Request(requestWithExtensionRequest()).requestFormXml();
    ASSERT_TRUE(document);
    EXPECT_TRUE(parsesAsXml(*document));
    const auto xml = utf8(*document);
    EXPECT_NE(
        xml.find(
            "<attribute pki:order=\"1\" pki:id=\"1.2.840.113549.1.9.14\"><name>Расширения сертификатов</name>"
            "<extensions>\n<extension pki:order=\"1\" pki:id=\"2.5.29.19\" pki:critical=\"yes\">"
            "<name>2.5.29.19</name><value>30 00</value></extension>\n"
            "<extension pki:order=\"2\" pki:id=\"2.5.29.17\" pki:critical=\"no\"><name>Дополнительное "
            "имя субъекта</name><value>[1]DNS имя: a&#x26;b.example </value></extension>\n</extensions>\n"),
        std::string::npos);
    EXPECT_NE(xml.find("<public-key-algorithm><name>1.3.101.112</name><parameters></parameters>"),
              std::string::npos);
    EXPECT_NE(xml.find("<signature-algorithm><name>1.3.101.112</name></signature-algorithm>"),
              std::string::npos);
}

TEST(FormDocuments, HostileNameValuesKeepTheDocumentWellFormed) {
    // The literal is split after each escape because a hex escape would otherwise swallow the
    // following B as another hex digit.
    const auto der = certificateWithSubject({{"CN",
                                              "A\x01"
                                              "B\x1F"},
                                             {"O", "日本 & <x> \"q\" 'a'"}});
    auto xml = X509Certificate(der).certificateFormXml();
    ASSERT_TRUE(xml);
    EXPECT_TRUE(parsesAsXml(*xml));
    const auto text = utf8(*xml);
    // Control characters and characters outside the code page each come out as "?", and quotes and
    // apostrophes are escaped alongside &, < and >.
    EXPECT_NE(text.find("<value>A?B?</value>"), std::string::npos);
    EXPECT_NE(text.find("<value>?? &#x26; &#x3C;x&#x3E; &#x22;q&#x22; &#x27;a&#x27;</value>"),
              std::string::npos);
    // An issuer name with Latin letters only: not qualified; an all-Cyrillic
    // or empty common name: qualified.
    EXPECT_NE(text.find("<qualified pki:value=\"no\" />"), std::string::npos);
    const auto cyrillic =
        utf8(X509Certificate(certificateWithSubject({{"CN", "УЦ №1"}})).certificateFormXml().value());
    EXPECT_NE(cyrillic.find("<qualified pki:value=\"yes\" />"), std::string::npos);
    // The common name is present but empty, and that case counts as qualified.
    const auto empty = utf8(
        X509Certificate(certificateWithSubject({{"O", "Org"}, {"CN", ""}})).certificateFormXml().value());
    EXPECT_NE(empty.find("<qualified pki:value=\"yes\" />"), std::string::npos);
}

}  // namespace
