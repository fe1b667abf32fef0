/*
 * Checks how request and certificate forms are rendered to HTML. renderRequestForm and
 * renderCertificateForm take DER or PEM text and return a handle to a written file, or report a
 * failure as one message through a ScriptedInteraction. readPage parses each written file back
 * with libxml2 and gives the title, the meta content and the body text with blank runs folded.
 * This lets the expectations match what a reader sees rather than the markup. Other tests cover
 * the file handle (a distinct 0600 .html per call, deleted on reset unless released), failure
 * messages, a TMPDIR that cannot be written, and transformToHtml on its own with stylesheets and
 * documents that reach outside or are broken.
 */
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "FormsFixtures.h"
#include "common/CaContacts.h"
#include "common/EmbeddedResources.h"
#include "common/SystemErrorText.h"
#include "common/VariableBuffer.h"
#include "forms/FormRendering.h"
#include "forms/X509Certificate.h"
#include "forms/X509Request.h"
#include "support/ScriptedInteraction.h"
#include "wizard/FormShowing.h"

using namespace quorvex;
using quorvex::test::formsFixture;
using quorvex::test::readFile;
using quorvex::test::ScriptedInteraction;

namespace {

// The text a reader sees in a rendered page, in UTF-8, and its title.
struct Page {
    // Text of every head title element, joined as parsed and not folded, so an exact comparison
    // can be made.
    std::string title;
    // Body text after folding: each run of space, newline, tab or carriage return becomes one
    // blank, and leading blanks are dropped.
    std::string text;
    // Content attributes of every head meta element joined with no separator, so the tests only
    // search it with contains.
    std::string charset;
};

// Passes windows-1251 as the document encoding to libxml2, which returns node content in UTF-8, so
// the results compare with the UTF-8 literals in the tests.
Page readPage(const std::string& html) {
    Page page;
    // NONET keeps the parser from fetching anything over the network; the two other flags silence
    // parser diagnostics in test output.
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "windows-1251",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    // An unparsable page gives an empty Page, so every later contains or title check fails visibly
    // instead of crashing.
    if (!doc) return page;
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    // Concatenates the content of every node the XPath expression selects; an expression that
    // matches nothing, or fails, gives an empty string.
    auto text = [&](const char* path) {
        std::string out;
        xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path), context);
        if (result && result->nodesetval)
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                // For an element this is all of its descendant text joined together; for an
                // attribute node it is the attribute value.
                xmlChar* content = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
                if (content) out += reinterpret_cast<const char*>(content);
                xmlFree(content);
            }
        xmlXPathFreeObject(result);
        return out;
    };
    page.title = text("/html/head/title");
    // Layout whitespace between cells and lines is one blank to a reader.
    for (char c : text("/html/body")) {
        // Only these four ASCII characters count as blanks, so a non-breaking space in the HTML
        // stays in the text as its UTF-8 bytes.
        const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        // Example: "  a \n\t b" becomes "a b": the leading blanks are dropped because the text is
        // still empty, and the middle run collapses to one blank.
        if (!blank)
            page.text += c;
        else if (!page.text.empty() && page.text.back() != ' ')
            page.text += ' ';
    }
    // The path selects the attribute nodes themselves, whose content is the attribute value, for
    // example "text/html; charset=windows-1251".
    page.charset = text("/html/head/meta/@content");
    // The XPath context refers to the document, so it is freed before the document.
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
    return page;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Points the temporary folder somewhere else for one test.
class TemporaryFolder {
public:
    // Saves any earlier TMPDIR before overwriting it; the final 1 lets setenv replace an existing
    // value.
    explicit TemporaryFolder(const std::string& path) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        setenv("TMPDIR", path.c_str(), 1);
    }
    // Runs even when an ASSERT ends the test early, so later tests see TMPDIR as it was before:
    // restored, or unset if it had no value.
    ~TemporaryFolder() {
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    // Empty when TMPDIR was not set at construction, which tells the destructor to unset it.
    std::optional<std::string> old_;
};

TEST(FormRendering, RequestFormShowsTheRequest) {
    ScriptedInteraction ui;
    // The returned handle converts to bool for success and gives path() for the written HTML.
    auto form = renderRequestForm(ui, formsFixture("request.der"));
    ASSERT_TRUE(form);
    // A successful rendering posts no messages at all, not even informational ones.
    EXPECT_TRUE(ui.messages.empty());
    const auto page = readPage(readFile(form->path()));
    // Exact title match, unlike the body parts, which only need to appear somewhere in the folded
    // text.
    EXPECT_EQ(page.title, "Запрос на сертификат X.509");
    // The page declares windows-1251, matching the encoding readPage assumes when parsing.
    EXPECT_TRUE(contains(page.charset, "windows-1251"));
    // Each phrase must appear in the folded body text; on failure the streamed part names which
    // one is missing.
    for (const char* part : {
             "Запрос на сертификат ключа проверки электронной подписи",
             "Удостоверяющий центр ООО «Острелин»",
             "Сведения о запросе на сертификат:",
             "Кем выпущен: Иванов Иван Иванович",
             "Версия: 1 (0x0)",
             "Субьект запроса на сертификат: C = RU, O = ООО \"Ромашка & Ко\" <тест>, CN = Иванов Иван "
             "Иванович",
             "Алгоритм ключа проверки электронной подписи:",
             "ГОСТ Р 34.10-2012-256",
             "Атрибуты запроса на сертификат X.509",
             "1. Атрибут 1.3.6.1.4.1.311.13.2.2",
             "Назначение ключа : ОБМЕН",
             "Название провайдера : Rutoken ECP 3.0 3a4f1b22",
             "1. CpRaCertPeriod",
             "Расширения сертификата X.509",
             "1. Расширение 2.5.29.15 (критическое)",
             "2. Расширение 2.5.29.37",
             "Подпись запроса:",
             "Алгоритм подписи:",
             "ГОСТ Р 34.11/34.10-2012-256",
             "Подпись владельца запроса на сертификат: ___________/_______________",
             "М. П.",
             "Подписанный запрос на сертификат ключа проверки электронной подписи следует переслать по "
             "адресу:",
         })
        EXPECT_TRUE(contains(page.text, part)) << part;
    // The CA's telephone is the one the main window shows.
    EXPECT_TRUE(contains(page.text, "телефон " + std::string(kCaTelephone))) << kCaTelephone;
    // Only the first extension in this fixture is marked critical; the second appears without the
    // mark.
    EXPECT_FALSE(contains(page.text, "2. Расширение 2.5.29.37 (критическое)"));
    // The unused-bits line that the certificate form XML can carry for the key does not reach the
    // rendered page.
    EXPECT_FALSE(contains(page.text, "Не использованных бит:"));
}

// Two fixtures are used: the full PEM certificate carries the qualified wording, and the plain DER
// one carries the non-qualified wording and another issuer.
TEST(FormRendering, CertificateFormShowsTheCertificateAndTheManual) {
    ScriptedInteraction ui;
    auto form = renderCertificateForm(ui, formsFixture("cert-full.pem"));
    ASSERT_TRUE(form);
    const auto page = readPage(readFile(form->path()));
    EXPECT_EQ(page.title, "Информация, содержащаяся в сертификате ключа проверки электронной подписи");
    for (const char* part : {
             "Сведения о сертификате:",
             "Кому выдан: ООО \"Ромашка & Ко\"",
             "Кем выдан: Тестовый УЦ Острелин",
             "Серийный номер: 01 2A 3B",
             "Издатель сертификата: C = RU, O = ООО «Острелин», CN = Тестовый УЦ Острелин",
             "Владелец сертификата: C = RU, S = 77 г. Москва",
             "Срок действия: Действителен, с ",
             "Название: ГОСТ Р 34.10-2012-256, идентификатор: 1.2.643.7.1.1.1.1",
             "1. Расширение 2.5.29.15 (критическое)",
             "[1]URL=http://crl.ostrelin.test/ca.crl?a=1&b=<2>",
             "Подпись Удостоверяющего центра:",
             "ГОСТ Р 34.11/34.10-2012-512, идентификатор: 1.2.643.7.1.1.3.3",
             "С информацией, содержащейся в квалифицированном сертификате, ознакомлен, руководство по "
             "обеспечению "
             "безопасности использования квалифицированной ЭП и средств квалифицированной ЭП получил:",
             "УЦ Острелин: ____________________________/__________________________________",
             "Руководство по обеспечению безопасности использования электронной подписи и средств "
             "электронной подписи.",
             "1. Общие рекомендации.",
             "2. Условия и порядок использования электронной подписи и средств электронной подписи.",
             "3. Меры, необходимые для обеспечения безопасности ключа электронной подписи",
             "4. Действия при компрометации или подозрении на компрометацию ключевой информации",
             "5. Риски, связанные с использованием электронной подписи.",
             "6. Заключительные положения.",
         })
        EXPECT_TRUE(contains(page.text, part)) << part;
    // The version is not shown; the CA's telephone is the main window's.
    EXPECT_FALSE(contains(page.text, "Версия"));
    // The phone number has to come from kCaTelephone, the same constant the main window shows.
    EXPECT_TRUE(contains(page.text, "по телефону " + std::string(kCaTelephone)));

    // The same ui is reused, so the message check at the end covers both renderings.
    auto plain = renderCertificateForm(ui, formsFixture("cert-plain.der"));
    ASSERT_TRUE(plain);
    const auto plainPage = readPage(readFile(plain->path()));
    EXPECT_TRUE(contains(plainPage.text,
                         "С информацией, содержащейся в сертификате, ознакомлен, руководство по "
                         "обеспечению безопасности использования ЭП и средств ЭП получил:"));
    EXPECT_TRUE(contains(plainPage.text, "Кем выдан: Test CA"));
    EXPECT_TRUE(ui.messages.empty());
}

// Two renderings of the same text must give two files with equal bytes, owner-only permissions and
// an .html suffix.
TEST(FormRendering, EachRenderingGetsItsOwnPrivateFile) {
    ScriptedInteraction ui;
    const auto text = formsFixture("cert-plain.pem");
    auto first = renderCertificateForm(ui, text);
    // Rendering the same input twice must not reuse or overwrite the first file.
    auto second = renderCertificateForm(ui, text);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(readFile(first->path()), readFile(second->path()));
    struct stat info {};
    ASSERT_EQ(stat(first->path().c_str(), &info), 0);
    // Only the owner read and write bits may be set, for example mode 0100600 masked by 0777 gives
    // 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::filesystem::path(first->path()).extension(), ".html");

    const std::string path = first->path();
    // Destroying the handle removes its file, so the saved path no longer exists.
    first.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
    // release gives up ownership and returns the path; the later reset leaves the file, and the
    // test removes it itself.
    const std::string kept = second->release();
    second.reset();
    EXPECT_TRUE(std::filesystem::exists(kept));
    std::filesystem::remove(kept);
}

// Failure reporting: each case must give no form and exactly one error message with the caption
// "Ошибка".
TEST(FormRendering, FailuresShowTheirMessage) {
    {
        ScriptedInteraction ui;
        // An empty certificate text fails with no message at all, while an empty request text
        // reports kUnknownFailure (the first case below).
        EXPECT_FALSE(renderCertificateForm(ui, ""));
        EXPECT_TRUE(ui.messages.empty());
    }
    struct Case {
        bool request;
        std::string text;
        std::string_view message;
    };
    // Giving a certificate to the request renderer, or a request to the certificate renderer,
    // fails with the same message as plain garbage.
    const Case cases[] = {
        {true, "", kUnknownFailure},
        {true, "garbage", kFormDocumentFailed},
        {true, formsFixture("cert-plain.der"), kFormDocumentFailed},
        {false, "garbage", kFormDocumentFailed},
        {false, formsFixture("request.der"), kFormDocumentFailed},
    };
    // A fresh ScriptedInteraction for each case keeps the count of messages at exactly one per
    // case.
    for (const auto& c : cases) {
        ScriptedInteraction ui;
        auto form = c.request ? renderRequestForm(ui, c.text) : renderCertificateForm(ui, c.text);
        EXPECT_FALSE(form);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].kind, MessageKind::Error);
        EXPECT_EQ(ui.messages[0].caption, "Ошибка");
        EXPECT_EQ(ui.messages[0].text, c.message);
    }
}

// The request renderer also accepts an ASVariableBuffer: empty it reports kUnknownFailure, and
// after the DER is appended it renders.
TEST(FormRendering, RequestFromTheSpillBuffer) {
    ScriptedInteraction ui;
    ASVariableBuffer buffer;
    EXPECT_FALSE(renderRequestForm(ui, buffer));
    EXPECT_EQ(ui.lastText(), kUnknownFailure);
    // append returns false when the buffer does not take the bytes; the test stops there rather
    // than rendering a partial request.
    ASSERT_TRUE(buffer.append(formsFixture("request.der")));
    auto form = renderRequestForm(ui, buffer);
    ASSERT_TRUE(form);
    EXPECT_TRUE(contains(readPage(readFile(form->path())).text, "Кем выпущен: Иванов Иван Иванович"));
}

// TemporaryFolder points TMPDIR at a folder that does not exist, so creating the HTML file fails
// inside the renderer.
TEST(FormRendering, UnwritableHtmlIsAFailedRendering) {
    ScriptedInteraction ui;
    TemporaryFolder folder("/nonexistent/quorvex-forms");
    EXPECT_FALSE(renderCertificateForm(ui, formsFixture("cert-plain.pem")));
    // The system's words after the message: the folder is not there.
    EXPECT_EQ(ui.texts(), std::vector<std::string>{std::string(kHtmlWriteFailed) + ": " +
                                                   russianSystemErrorText(ENOENT)});
    // makeCertificateForm reports the bare kHtmlWriteFailed in failure, without the system error
    // text that the message shown to the user carries.
    auto made = makeCertificateForm(formsFixture("cert-plain.pem"));
    EXPECT_FALSE(made.form);
    EXPECT_EQ(made.failure, kHtmlWriteFailed);
}

// Three stylesheets try to read a local file through document(), fetch a URL on the loopback
// address and write a file through exsl:document; none of them may put the secret into the output
// or leave the written file.
TEST(FormRendering, StylesheetsCannotReachFilesOrNetwork) {
    // The process id in the folder name keeps test runs in parallel processes apart.
    const auto folder = std::filesystem::temp_directory_path() / ("quorvex-xslt-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto secret = (folder / "secret.xml").string();
    { std::ofstream(secret) << "<secret>leaked</secret>"; }
    const auto written = (folder / "written.html").string();
    const std::string document = "<?xml version=\"1.0\"?><a/>";
    const std::string reader =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"html\"/><xsl:template match=\"/\"><p><xsl:value-of select=\"document('" +
        secret + "')\"/></p></xsl:template></xsl:stylesheet>";
    const std::string network =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><p><xsl:value-of select=\"document('http://127.0.0.1:9/x.xml')\"/></p>"
        "</xsl:template></xsl:stylesheet>";
    const std::string writer =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
        "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
        "<xsl:template match=\"/\"><exsl:document href=\"" +
        written + "\"><p>x</p></exsl:document><p>done</p></xsl:template></xsl:stylesheet>";
    for (const auto* stylesheet : {&reader, &network, &writer}) {
        auto html = transformToHtml(document, *stylesheet);
        // A transform that returns nothing also passes; only output that carries the secret text
        // fails.
        EXPECT_FALSE(html && contains(*html, "leaked"));
    }
    // The writer stylesheet is judged by the file it asked for, not by its output, which only says
    // "done".
    EXPECT_FALSE(std::filesystem::exists(written));
    std::filesystem::remove_all(folder);
}

TEST(FormRendering, TransformFailures) {
    // The real request stylesheet compiled into the program, used as the known good stylesheet for
    // the cases below.
    const auto stylesheet = embeddedResource("forms/resources/request.xsl");
    ASSERT_TRUE(stylesheet);
    // value() throws if the request XML cannot be built, which fails the test before any transform
    // runs.
    const auto document = X509Request(formsFixture("request.der")).requestFormXml().value();
    EXPECT_TRUE(transformToHtml(document, *stylesheet));
    // A malformed document, a root element that is not a stylesheet, an empty stylesheet and a
    // terminating xsl:message each make transformToHtml return nothing.
    EXPECT_FALSE(transformToHtml("<unclosed>", *stylesheet));
    EXPECT_FALSE(transformToHtml(document, "<not-a-stylesheet/>"));
    EXPECT_FALSE(transformToHtml(document, ""));
    EXPECT_FALSE(
        transformToHtml(document,
                        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                        "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop</xsl:message>"
                        "</xsl:template></xsl:stylesheet>"));
    // An entity declared in the document is not expanded into the form.
    const auto entity =
        transformToHtml("<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>", *stylesheet);
    // value_or("") lets a refused transform pass too; the check fails only if text from the system
    // password file, such as "root:", appears in the output.
    EXPECT_EQ(entity.value_or("").find("root:"), std::string::npos);
}

}  // namespace
