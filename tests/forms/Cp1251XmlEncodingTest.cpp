// libxml2 reads and writes windows-1251 through the code page's table; what
// comes out must be what iconv made of the same bytes. The same texts are
// declared once as "windows-1251" (the table) and once as "CP1251" (libxml2
// does not know that name and asks iconv), and the results compared.
#include <gtest/gtest.h>

#include <string>

#include "FormsFixtures.h"
#include "common/EmbeddedResources.h"
#include "forms/FormRendering.h"
#include "forms/X509Certificate.h"
#include "forms/X509Request.h"

using namespace quorvex;
using quorvex::test::formsFixture;

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The rendering through the table and through iconv; the latter with the
// code page's name put back, the only place the two may differ.
std::pair<std::string, std::string> bothWays(const std::string& document, const std::string& stylesheet) {
    const auto table = transformToHtml(document, stylesheet);
    const auto iconv = transformToHtml(replaceAll(document, "windows-1251", "CP1251"),
                                       replaceAll(stylesheet, "windows-1251", "CP1251"));
    EXPECT_TRUE(table && iconv);
    return {table.value_or("table failed"),
            replaceAll(iconv.value_or("iconv failed"), "CP1251", "windows-1251")};
}

TEST(Cp1251XmlEncoding, FormsComeOutAsWithIconv) {
    const auto request = X509Request(formsFixture("request-extra.der")).requestFormXml();
    const auto certificate = X509Certificate(formsFixture("cert-full.pem")).certificateFormXml();
    ASSERT_TRUE(request && certificate);
    const auto [requestTable, requestIconv] =
        bothWays(*request, std::string(*embeddedResource("forms/resources/request.xsl")));
    EXPECT_EQ(requestTable, requestIconv);
    const auto [certificateTable, certificateIconv] =
        bothWays(*certificate, std::string(*embeddedResource("forms/resources/certificate.xsl")));
    EXPECT_EQ(certificateTable, certificateIconv);
}

// Every byte of the code page read, characters it lacks written as libxml2
// writes them (character references), in a text long enough that libxml2
// converts it in many pieces.
TEST(Cp1251XmlEncoding, EveryCharacterAndChunkAsWithIconv) {
    std::string everyByte;
    for (int b = 0x20; b < 0x100; ++b)
        if (b != '<' && b != '&' && b != 0x98) everyByte += static_cast<char>(b);
    std::string text;
    for (int i = 0; i < 400; ++i) text += everyByte + "\n";
    const std::string document = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<t>" + text + "</t>\n";
    const std::string stylesheet =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"html\" encoding=\"windows-1251\"/>"
        "<xsl:template match=\"/\"><html><body>"
        "<p title=\"&#x4E2D;\xC0&#xE9;\">&#x4E2D;&#x1F600;&#xE9;&#x98;\xE0</p>"
        "<pre><xsl:value-of select=\"t\"/></pre><p>&#x20AC;&#x2116;&#x401;</p>"
        "</body></html></xsl:template></xsl:stylesheet>";
    const auto [table, iconv] = bothWays(document, stylesheet);
    EXPECT_EQ(table, iconv);
    // The references are there, so the comparison saw them.
    EXPECT_NE(table.find("&#20013;"), std::string::npos);
    EXPECT_NE(table.find("&#128512;"), std::string::npos);
}

// The byte the code page leaves unassigned fails the reading either way.
TEST(Cp1251XmlEncoding, UnassignedByteFailsAsWithIconv) {
    const std::string document = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<t>a\x98z</t>\n";
    const std::string stylesheet =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"html\" encoding=\"windows-1251\"/>"
        "<xsl:template match=\"/\"><p><xsl:value-of select=\"t\"/></p></xsl:template></xsl:stylesheet>";
    EXPECT_FALSE(transformToHtml(document, stylesheet));
    EXPECT_FALSE(transformToHtml(replaceAll(document, "windows-1251", "CP1251"), stylesheet));
}

}  // namespace
