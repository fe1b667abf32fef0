// Reading a very large request description: processor time of the reader
// against plain expat over the same bytes in the same process, and the peak
// memory of a reader fed from a file as a response body is fed (also for one
// 50 MiB element).
#include <expat.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Interleaved.h"
#include "request/RequestDescription.h"

namespace {

// The in-process comparison and the file reader both feed 32 KiB per call, so the reader and expat
// see the same chunk boundaries.
constexpr std::size_t kChunk = 32768;

std::string tempPath(const std::string& what) {
    // TMPDIR is used when it is set and non-empty, and /tmp otherwise. The pid and the name keep
    // the three documents and concurrent runs apart.
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/quorvex-bench-" + std::to_string(getpid()) + "-" +
           what + ".xml";
}

void repeat(std::ofstream& out, const std::string& piece, std::size_t bytes) {
    // Whole pieces are written until at least bytes have gone out, so the total can overshoot; for
    // example, a 10-byte piece with bytes 25 writes 30.
    for (std::size_t written = 0; written < bytes; written += piece.size()) out << piece;
}

// Written piece by piece: the parent stays small, so the children's peak
// memory is their own.
std::string writeDocument(const std::string& what, const std::string& bulkElement, std::size_t bulkBytes,
                          bool manyNotes) {
    const std::string path = tempPath(what);
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><request><request_id>1</request_id>"
           "<subject_quoted>CN=\"Иванов Иван Иванович\"</subject_quoted><eku>"
           "<oid>1.2.643.100.113.1</oid></eku>";
    // 100u << 20 asks for 100 MiB of repeated note elements, which make up most of the large
    // document.
    if (manyNotes) repeat(out, "<note kind=\"x\">Примечание оператора к заявке</note>\n", 100u << 20);
    if (!bulkElement.empty()) {
        out << "<" << bulkElement << ">";
        repeat(out, "Длинный текст описания заявки, повторённый много раз. ", bulkBytes);
        out << "</" << bulkElement << ">";
    }
    out << "<hash_quoted>0000000000000000000000000000000000000000</hash_quoted></request>";
    return path;
}

// The reader as the get_subject call uses it: bytes in as they come, 32 KiB at a time.
int readFileLikeABody(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Exit code 100 reports a file that could not be opened.
    if (fd < 0) return 100;
    quorvex::RequestDescriptionParser parser;
    std::vector<char> chunk(kChunk);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // End of file (0) and a read error (negative) both stop the feeding, and finish then
        // judges what has arrived.
        if (n <= 0) break;
        parser.feed(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto result = parser.finish();
    // The error's value becomes the child's exit code, which inChild reports as the result code; 0
    // means the description was accepted.
    return result ? 0 : static_cast<int>(result.error().value);
}

// Uses this thread's CPU clock, so the time covers only this thread's parsing.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int parseOurs(const std::string& bytes) {
    quorvex::RequestDescriptionParser parser;
    for (std::size_t at = 0; at < bytes.size(); at += kChunk)
        parser.feed(bytes.data() + at, std::min(kChunk, bytes.size() - at));
    auto result = parser.finish();
    return result ? 0 : static_cast<int>(result.error().value);
}

// The anchor: expat with no handlers, the same chunks.
int parsePlainExpat(const std::string& bytes) {
    XML_Parser p = XML_ParserCreate(nullptr);
    int ok = 1;
    for (std::size_t at = 0; ok && at < bytes.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        // The last chunk is flagged final when at + n reaches the size, and the loop stops at the
        // first chunk expat rejects.
        ok = XML_Parse(p, bytes.data() + at, static_cast<int>(n), at + n == bytes.size()) == XML_STATUS_OK;
    }
    XML_ParserFree(p);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 7;
    // The large document ends with a 512 KiB code element after its 100 MiB of notes; the other
    // two hold one 50 MiB element each, a note and a code.
    const std::string big = writeDocument("100mib", "code", 512u << 10, true);
    const std::string oneElement = writeDocument("50mib-element", "note", 50u << 20, false);
    const std::string oneKept = writeDocument("50mib-kept", "code", 50u << 20, false);

    std::printf("peak RSS of the reader fed from a file in 32 KiB chunks (bound 16 MiB):\n");
    for (const auto& [name, path] :
         {std::pair{"100 MiB description", big}, std::pair{"one 50 MiB element nobody keeps", oneElement},
          std::pair{"one 50 MiB kept element (refused, code 1)", oneKept}}) {
        const bench::Sample s = bench::inChild([&] { return readFileLikeABody(path); });
        std::printf("  %-45s %6.1f MiB  result code %d\n", name, s.peakRssKiB / 1024.0, s.exitCode);
    }

    // The large document is read into memory only after the children have run.
    std::string bytes;
    {
        std::ifstream in(big, std::ios::binary | std::ios::ate);
        bytes.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    auto timed = [&](int (*parse)(const std::string&)) {
        bench::Sample s;
        const double before = threadCpuMs();
        s.exitCode = parse(bytes);
        // Wall time is set to the same CPU figure, so both report lines show this thread's
        // processor time.
        s.cpuMs = s.wallMs = threadCpuMs() - before;
        return s;
    };
    const auto c = bench::interleave(
        rounds, [&] { return timed(parseOurs); }, [&] { return timed(parsePlainExpat); });
    std::printf("%.1f MiB in process (processor time of this thread):\n", bytes.size() / 1048576.0);
    bench::report("parseRequestDescription reader", c, "plain expat", 1.15);
    // The temporary documents are removed, and the exit code is 0 whatever the parse results were.
    for (const auto& p : {big, oneElement, oneKept}) std::remove(p.c_str());
    return 0;
}
