// "quorvex-cli render --certificate" as a whole process against xsltproc
// applying the same stylesheet to the same form document: the fixed cost of
// starting the tool (libraries loaded, engine set up) over the transformation.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Interleaved.h"
#include "common/EmbeddedResources.h"
#include "forms/X509Certificate.h"

int main(int argc, char** argv) {
    // The first argument sets the number of measured rounds, 21 by default; interleave adds one
    // unmeasured warm-up run of each program.
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 21;
    const std::string pemPath = std::string(QUORVEX_SOURCE_DIR) + "/tests/data/forms/cert-full.pem";
    std::ifstream in(pemPath, std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // The process id in the name keeps concurrent runs from sharing a scratch folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("quorvex-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string style = (folder / "certificate.xsl").string(),
                      doc = (folder / "certificate.xml").string();
    // xsltproc gets the same embedded stylesheet and the form document built from the same PEM, so
    // both sides render the same input.
    std::ofstream(style, std::ios::binary) << *quorvex::embeddedResource("forms/resources/certificate.xsl");
    std::ofstream(doc, std::ios::binary) << *quorvex::X509Certificate(pem).certificateFormXml();
    const std::string cli = std::string(QUORVEX_BINARY_DIR) + "/cli/quorvex-cli";
    const std::string ours = (folder / "ours.html").string(), theirs = (folder / "xsltproc.html").string();

    auto c = bench::interleave(
        rounds,
        [&] {
            // Each round forks a child that execs the program, so the sample's CPU time and peak
            // memory belong to that process alone.
            return bench::inChild([&] {
                return bench::runProgram({cli, "render", "--certificate", pemPath, "--html", ours});
            });
        },
        [&] {
            return bench::inChild([&] { return bench::runProgram({"xsltproc", "-o", theirs, style, doc}); });
        });
    bool ok = true;
    // A nonzero exit in any round marks the whole benchmark failed, including 126 or 127 from
    // runProgram when redirection or exec fails, yet the report is still printed.
    for (const auto& s : c.ours) ok = ok && s.exitCode == 0;
    for (const auto& s : c.anchor) ok = ok && s.exitCode == 0;
    bench::report("quorvex-cli render --certificate (whole process)", c, "xsltproc", 1.5);
    // Peak memory is shown only for the last round of each program.
    std::printf("  peak RSS %ld KiB against xsltproc %ld KiB\n", c.ours.back().peakRssKiB,
                c.anchor.back().peakRssKiB);
    std::filesystem::remove_all(folder);
    if (!ok) std::printf("  a run failed\n");
    return ok ? 0 : 1;
}
