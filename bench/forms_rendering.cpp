// Form rendering speed: the in-memory transformation with its security
// preferences against xsltproc running the same stylesheet on the same
// document (as a process, and its libxslt core in process), plus the whole
// certificate form from PEM text to HTML file.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/EmbeddedResources.h"
#include "forms/FormRendering.h"
#include "forms/X509Certificate.h"
#include "forms/X509Request.h"

extern char** environ;

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUORVEX_SOURCE_DIR) + "/tests/data/forms/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Case {
    std::string document;
    std::string stylesheet;
};

Case requestCase() {
    return {*quorvex::X509Request(fixture("request.der")).requestFormXml(),
            std::string(*quorvex::embeddedResource("forms/resources/request.xsl"))};
}

Case certificateCase() {
    return {*quorvex::X509Certificate(fixture("cert-full.pem")).certificateFormXml(),
            std::string(*quorvex::embeddedResource("forms/resources/certificate.xsl"))};
}

Case makeCase(int which) {
    return which == 0 ? requestCase() : certificateCase();
}

void BM_TransformToHtml(benchmark::State& state) {
    const auto c = makeCase(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(quorvex::transformToHtml(c.document, c.stylesheet));
}
BENCHMARK(BM_TransformToHtml)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What xsltproc does for one document, without starting a process: parse the
// stylesheet and the document, apply, serialise.
void BM_LibxsltLikeXsltproc(benchmark::State& state) {
    const auto c = makeCase(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        xmlDocPtr styleDoc =
            xmlReadMemory(c.stylesheet.data(), static_cast<int>(c.stylesheet.size()), nullptr, nullptr,
                          XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_NOCDATA);
        xsltStylesheetPtr style = xsltParseStylesheetDoc(styleDoc);
        xmlDocPtr doc = xmlReadMemory(c.document.data(), static_cast<int>(c.document.size()), nullptr,
                                      nullptr, XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_NOCDATA);
        xmlDocPtr result = xsltApplyStylesheet(style, doc, nullptr);
        xmlChar* out = nullptr;
        int size = 0;
        xsltSaveResultToString(&out, &size, result, style);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
        xmlFreeDoc(result);
        xmlFreeDoc(doc);
        xsltFreeStylesheet(style);
    }
}
BENCHMARK(BM_LibxsltLikeXsltproc)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// xsltproc itself, one process per form, files in a private folder.
void BM_XsltprocProcess(benchmark::State& state) {
    const auto c = makeCase(static_cast<int>(state.range(0)));
    const auto folder =
        std::filesystem::temp_directory_path() / ("quorvex-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto style = (folder / "form.xsl").string();
    const auto doc = (folder / "form.xml").string();
    const auto out = (folder / "form.html").string();
    std::ofstream(style, std::ios::binary) << c.stylesheet;
    std::ofstream(doc, std::ios::binary) << c.document;
    for (auto _ : state) {
        const char* argv[] = {"xsltproc", "-o", out.c_str(), style.c_str(), doc.c_str(), nullptr};
        pid_t pid;
        if (posix_spawnp(&pid, "xsltproc", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            state.SkipWithError("xsltproc cannot be started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("xsltproc failed");
            break;
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_XsltprocProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The whole certificate form: PEM text to a written HTML file (deleted again).
void BM_RenderCertificateForm(benchmark::State& state) {
    const auto pem = fixture("cert-full.pem");
    for (auto _ : state) benchmark::DoNotOptimize(quorvex::makeCertificateForm(pem));
}
BENCHMARK(BM_RenderCertificateForm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
