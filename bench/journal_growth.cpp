// The enrollment journal as it grows: reading every record, compacting, and
// "quorvex-cli journal" as a whole process, on a journal of 100,000
// enrollments against one of 10,000 measured in the same run. Linear work
// shows as a ratio near 10; the square of the records would show as 100.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Interleaved.h"
#include "journal/EnrollmentJournal.h"

namespace fs = std::filesystem;

namespace {

// One enrollment as the program writes it: most are finished, with the
// certificate's facts kept for the expiry reminders; every tenth waits for
// its certificate.
void writeEnrollment(std::ofstream& out, std::size_t n) {
    const std::string id = "e" + std::to_string(n);
    const std::string marker = "M-" + std::to_string(100000000 + n);
    const std::string container = "KWQ-43034467-000-" + std::to_string(n);
    auto line = [&](const char* step, const std::string& rest) {
        out << R"({"id":")" << id << R"(","time":"2026-06-01T10:00:00Z","step":")" << step << '"' << rest
            << "}\n";
    };
    line("description-fetched",
         R"(,"marker":")" + marker +
             R"(","requestNumber":"73637207 / 0","algorithm":"ГОСТ Р 34.10-2012 256 бит")");
    line("keys-generating",
         R"(,"container":")" + container +
             R"(","tokenFamily":"Rutoken","tokenModel":"Rutoken ECP","tokenSerial":"0169552957")");
    line("keys-made", "");
    line("sending", "");
    line("request-sent", "");
    if (n % 10 == 0) return;
    line("issued", "");
    line("certificate-form-confirmed", "");
    line(
        "certificate-written",
        R"(,"certificateThumbprint":"0123456789ABCDEF0123456789ABCDEF01234567","certificateCommonName":"Иванов Иван Иванович","certificateSerial":"01DA2B3C","certificateNotBefore":"2026-06-01T10:00:00Z","certificateNotAfter":"2027-09-01T10:00:00Z")");
    line("retiring", "");
    line("marker-retired", "");
}

// "<root>/n<count>/quorvex": the journal's folder below a state folder of its own.
fs::path makeJournal(const fs::path& root, std::size_t enrollments) {
    const fs::path folder = root / ("n" + std::to_string(enrollments)) / "quorvex";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    std::ofstream out(folder / "enrollments.jsonl");
    for (std::size_t n = 0; n < enrollments; ++n) writeEnrollment(out, n);
    return folder;
}

// Times one call in milliseconds of wall time.
double timed(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void reportRatio(const char* what, const std::vector<double>& large, const std::vector<double>& small) {
    const double l = bench::median(large), s = bench::median(small);
    std::printf("%-44s 100,000: %8.1f ms   10,000: %7.1f ms   ratio %5.1f (linear 10)\n", what, l, s,
                s > 0 ? l / s : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 5;
    char pattern[] = "/tmp/quorvex-bench-journal-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    const fs::path small = makeJournal(root, 10000), large = makeJournal(root, 100000);
    std::printf("journal files: 10,000 enrollments %.1f MiB, 100,000 enrollments %.1f MiB\n",
                fs::file_size(small / "enrollments.jsonl") / 1048576.0,
                fs::file_size(large / "enrollments.jsonl") / 1048576.0);

    // Reading: every record folded from its lines, as listing and the
    // commands' look-ups do.
    std::vector<double> readLarge, readSmall;
    std::size_t seen = 0;
    for (int i = 0; i <= rounds; ++i) {
        const double l = timed([&] { seen += quorvex::EnrollmentJournal(large).records().size(); });
        const double s = timed([&] { seen += quorvex::EnrollmentJournal(small).records().size(); });
        if (i == 0) continue;  // warm-up
        readLarge.push_back(l);
        readSmall.push_back(s);
    }
    reportRatio("records(): every enrollment read", readLarge, readSmall);

    // Compaction of a fresh copy each time: the finished markers dropped and
    // the file rewritten once.
    std::vector<double> compactLarge, compactSmall;
    const auto now =
        std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 7 / 1));
    auto compactCopy = [&](const fs::path& from) {
        const fs::path work = root / "work";
        fs::remove_all(work);
        fs::create_directories(work);
        ::chmod(work.c_str(), 0700);
        fs::copy_file(from / "enrollments.jsonl", work / "enrollments.jsonl");
        quorvex::EnrollmentJournal journal(work);
        return timed([&] {
            if (!journal.compact(now))
                std::printf("  compaction failed: %s\n", journal.problem().value_or("").c_str());
        });
    };
    for (int i = 0; i <= rounds; ++i) {
        const double l = compactCopy(large);
        const double s = compactCopy(small);
        if (i == 0) continue;
        compactLarge.push_back(l);
        compactSmall.push_back(s);
    }
    reportRatio("compact(): markers dropped, one rewrite", compactLarge, compactSmall);

    // The listing a user runs: a whole process, its journal found through
    // XDG_STATE_HOME, output thrown away.
    const std::string cli = std::string(QUORVEX_BINARY_DIR) + "/cli/quorvex-cli";
    std::fflush(stdout);  // the children must not print this process's lines again
    auto listing = [&](const fs::path& folder) {
        return bench::inChild([&] {
            ::setenv("XDG_STATE_HOME", folder.parent_path().c_str(), 1);
            return bench::runProgram({cli, "journal"});
        });
    };
    std::vector<bench::Sample> cliLarge, cliSmall;
    bool ok = true;
    for (int i = 0; i <= rounds; ++i) {
        const bench::Sample l = listing(large);
        const bench::Sample s = listing(small);
        ok = ok && l.exitCode == 0 && s.exitCode == 0;
        if (i == 0) continue;
        cliLarge.push_back(l);
        cliSmall.push_back(s);
    }
    std::vector<double> wallLarge, wallSmall;
    for (const auto& s : cliLarge) wallLarge.push_back(s.wallMs);
    for (const auto& s : cliSmall) wallSmall.push_back(s.wallMs);
    reportRatio("quorvex-cli journal, whole process, wall", wallLarge, wallSmall);
    long rssLarge = 0, rssSmall = 0;
    for (const auto& s : cliLarge) rssLarge = std::max(rssLarge, s.peakRssKiB);
    for (const auto& s : cliSmall) rssSmall = std::max(rssSmall, s.peakRssKiB);
    std::printf("  peak RSS of the listing: 100,000 %ld KiB, 10,000 %ld KiB\n", rssLarge, rssSmall);

    fs::remove_all(root);
    if (!ok) std::printf("  a listing failed\n");
    return ok && seen > 0 ? 0 : 1;
}
