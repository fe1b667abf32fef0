/*
 * Turns form documents into HTML files. makeRequestForm and makeCertificateForm get a form
 * document from X509Request or X509Certificate. render then fetches the embedded stylesheet,
 * transformToHtml applies it through libxslt with file and network access forbidden, and
 * writeHtmlFile stores the HTML as a 0600 file in the temporary folder. A failure at any step
 * becomes one of the user messages in FormMaking. After that, RenderedForm owns the file: it
 * unlinks the file and drops it from temporaryFiles when destroyed, unless release() has handed
 * the path away.
 */
#include "forms/FormRendering.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "common/CaContacts.h"
#include "common/EmbeddedResources.h"
#include "common/SystemErrorText.h"
#include "common/TemporaryFiles.h"
#include "common/VariableBuffer.h"
#include "common/XmlPtr.h"
#include "forms/Cp1251XmlEncoding.h"
#include "forms/X509Certificate.h"
#include "forms/X509Request.h"

namespace quorvex {
namespace {

// These handlers discard messages; failures are detected through return values and become one
// failed rendering.
void silentXmlError(void*, const char*, ...) {}
void silentStructuredError(void*, xmlErrorPtr) {}

// Parser setup and encoding registration run once per process; the libxml2 handlers are set again
// on every call because they are kept per thread.
void initialiseXml() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        registerCp1251XmlEncoding();
        // Parse and transformation errors are reported as one failed
        // rendering, not as lines on the terminal.
        xsltSetGenericErrorFunc(nullptr, silentXmlError);
    });
    // libxml2 keeps its error handlers per thread.
    xmlSetGenericErrorFunc(nullptr, silentXmlError);
    xmlSetStructuredErrorFunc(nullptr, silentStructuredError);
}

// No network, no external entities or DTDs: the documents are self-contained.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

// xmlReadMemory takes an int length, so input above INT32_MAX is refused instead of being cut
// short by the cast.
XmlDocPtr parse(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    return XmlDocPtr(
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kParseOptions));
}

// TMPDIR is used unless it is unset or empty, and a slash is always appended; for example
// "/var/tmp" becomes "/var/tmp/".
std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

// Writes the HTML to a new file of its own; nothing when any byte could not
// be written, so no one is shown a form that is not all there. `error` gets
// the errno of the failure.
std::optional<std::string> writeHtmlFile(std::string_view html, int& error) {
    std::string path = temporaryFolder() + "KWQ-XXXXXX.html";
    // mkstemps replaces the six X characters and keeps the five-character ".html" suffix, creating
    // a new file.
    const int fd = mkstemps(path.data(), 5);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    // Sets mode 0600 explicitly, so the file is readable and writable by its owner only.
    bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    if (!ok) error = errno;
    std::size_t written = 0;
    while (ok && written < html.size()) {
        const ssize_t n = ::write(fd, html.data() + written, html.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns zero is treated as out of space, so the loop cannot repeat forever.
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // A close error counts only when nothing failed before it, so the errno of the first failure
    // is kept.
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    // The path is registered with temporaryFiles; removeForm later forgets it.
    temporaryFiles::add(path);
    return path;
}

FormMaking failed(std::string_view message, std::string detail = {}) {
    FormMaking made;
    made.failure = message;
    made.detail = std::move(detail);
    return made;
}

// A missing stylesheet resource and a failed transformation both report kTransformFailed. Only the
// write failure carries the system's words.
FormMaking render(std::string_view resource, const std::optional<std::string>& document) {
    if (!document) return failed(kFormDocumentFailed);
    auto stylesheet = embeddedResource(resource);
    std::optional<std::string> html;
    if (stylesheet) html = transformToHtml(*document, *stylesheet);
    if (!html) return failed(kTransformFailed);
    int error = 0;
    auto path = writeHtmlFile(*html, error);
    if (!path) return failed(kHtmlWriteFailed, error ? russianSystemErrorText(error) : std::string());
    FormMaking made;
    made.form.emplace(std::move(*path));
    return made;
}

}  // namespace

namespace {

// An empty path belongs to a form that was moved from or released, so it has no file to delete.
void removeForm(const std::string& path) {
    if (path.empty()) return;
    ::unlink(path.c_str());
    temporaryFiles::forget(path);
}

}  // namespace

RenderedForm::~RenderedForm() {
    removeForm(path_);
}

// The guard stops a self-move from deleting the form's own file; otherwise the current file is
// deleted before the other's path is taken.
RenderedForm& RenderedForm::operator=(RenderedForm&& other) noexcept {
    if (this != &other) {
        removeForm(path_);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

// Clearing path_ keeps the destructor from deleting the file the caller now owns.
std::string RenderedForm::release() {
    std::string path = std::move(path_);
    path_.clear();
    return path;
}

std::optional<std::string> transformToHtml(std::string_view document, std::string_view stylesheet) {
    initialiseXml();
    auto styleDoc = parse(stylesheet);
    if (!styleDoc) return std::nullopt;
    // The compiled stylesheet owns its document from here on.
    XsltStylesheetPtr style(xsltParseStylesheetDoc(styleDoc.get()));
    if (!style) return std::nullopt;
    // Released only after the compiled stylesheet exists, so a return before this point still
    // frees the document through styleDoc.
    styleDoc.release();
    // A stylesheet that compiled with errors is refused.
    if (style->errors) return std::nullopt;

    auto doc = parse(document);
    if (!doc) return std::nullopt;

    XsltSecurityPrefsPtr prefs(xsltNewSecurityPrefs());
    if (!prefs) return std::nullopt;
    // If any one of these permissions cannot be forbidden, no transformation runs.
    for (auto option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                        XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        if (xsltSetSecurityPrefs(prefs.get(), option, xsltSecurityForbid) != 0) return std::nullopt;

    XsltTransformContextPtr context(xsltNewTransformContext(style.get(), doc.get()));
    if (!context || xsltSetCtxtSecurityPrefs(prefs.get(), context.get()) != 0) return std::nullopt;

    // The CA's telephone is printed from the same constant the main window shows.
    const std::string telephone = "'" + std::string(kCaTelephone) + "'";
    // XSLT parameters are XPath expressions, so the quotes make the telephone a string literal:
    // unquoted, 123-45 would be evaluated as a subtraction. The array pairs names with values and
    // ends with a null.
    const char* params[] = {"caTelephone", telephone.c_str(), nullptr};
    XmlDocPtr result(
        xsltApplyStylesheetUser(style.get(), doc.get(), params, nullptr, nullptr, context.get()));
    // A result is accepted only if the context also ended in XSLT_STATE_OK.
    if (!result || context->state != XSLT_STATE_OK) return std::nullopt;

    xmlChar* bytes = nullptr;
    int size = 0;
    // The output is serialised with the stylesheet's xsl:output settings, which set the HTML's
    // encoding.
    if (xsltSaveResultToString(&bytes, &size, result.get(), style.get()) != 0) return std::nullopt;
    XmlBytesPtr owned(bytes);
    // owned frees the bytes on every return below; empty output counts as a failure.
    if (!bytes || size <= 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

FormMaking makeRequestForm(std::string_view requestText) {
    // An empty request text is an unknown failure, whereas an empty certificate text gives no form
    // and no failure.
    if (requestText.empty()) return failed(kUnknownFailure);
    return render("forms/resources/request.xsl", X509Request(requestText).requestFormXml());
}

FormMaking makeRequestForm(const ASVariableBuffer& request) {
    // A buffer with no length passes an empty text, which the overload above rejects.
    return makeRequestForm(request.length() > 0 ? request.contents() : std::string());
}

FormMaking makeCertificateForm(std::string_view certificateText) {
    if (certificateText.empty()) return {};
    return render("forms/resources/certificate.xsl", X509Certificate(certificateText).certificateFormXml());
}

}  // namespace quorvex
