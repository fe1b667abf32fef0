// Reading a very large request description: throughput and peak memory of
// parseRequestDescription beside expat's own xmlwf on the same file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "request/RequestDescription.h"

namespace {

const std::string& bigDescription() {
    static const std::string path = [] {
        std::string p = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                        std::string("/quorvex-bench-") + std::to_string(::getpid()) + ".xml";
        std::ofstream out(p, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><request><request_id>1</request_id>"
               "<subject_quoted>CN=\"Иванов Иван Иванович\"</subject_quoted><eku>"
               "<oid>1.2.643.100.113.1</oid></eku>";
        // The bulk: elements the reader passes over, then one long text that
        // the reader keeps (its accumulator spills to a file beyond 64 KiB).
        const std::string note = "<note kind=\"x\">Примечание оператора к заявке</note>\n";
        for (std::size_t written = 0; written < 92u * 1024 * 1024; written += note.size()) out << note;
        out << "<code>";
        const std::string text = "Длинный текст описания заявки, повторённый много раз. ";
        for (std::size_t written = 0; written < 8u * 1024 * 1024; written += text.size()) out << text;
        out << "</code><hash_quoted>0000000000000000000000000000000000000000</hash_quoted></request>";
        return p;
    }();
    return path;
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ParseDescription(benchmark::State& state) {
    const std::string& path = bigDescription();
    std::int64_t size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        quorvex::ASVariableBuffer body;
        {
            std::ifstream in(path, std::ios::binary);
            std::string chunk(1 << 20, '\0');
            while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
                body.append(chunk.data(), in.gcount());
        }
        size = body.length();
        state.ResumeTiming();
        auto result = quorvex::parseRequestDescription(body);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_MiB"] = static_cast<double>(peakRssKb()) / 1024.0;
    state.counters["file_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ParseDescription)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Xmlwf(benchmark::State& state) {
    const std::string& path = bigDescription();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::int64_t>(in.tellg());
    const std::string command = "xmlwf " + path + " > /dev/null";
    auto childCpu = [] {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    for (auto _ : state) {
        const double before = childCpu();
        if (std::system(command.c_str()) != 0) state.SkipWithError("xmlwf failed");
        // The work happens in the child: report its processor time, comparable with ours.
        state.SetIterationTime(childCpu() - before);
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Xmlwf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::remove(bigDescription().c_str());
    return 0;
}
