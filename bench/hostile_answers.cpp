// A hostile request system against the description call, over the real
// transport: a TLS server of our own answers get_subject with a 200 that
// never ends (an endless oid list, endless nesting, endless elements, one
// endless text), and, as the anchor, with an ordinary description of 1 MiB.
// Each call runs in its own child process; the report is its wall time and
// peak resident memory, and their ratios to the anchor's. The bound that
// matters is absolute: a refused answer stays far below 64 MiB.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Interleaved.h"
#include "reqsys/ServerSteps.h"
#include "request/RequestDescription.h"
#include "support/ScriptedInteraction.h"
#include "support/TlsLoopbackServer.h"

using quorvex::test::TlsLoopbackOptions;
using quorvex::test::TlsLoopbackServer;

namespace {

constexpr std::size_t kMiB = 1 << 20;

std::string chunk(const std::string& bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
}

// Serves `head`, then `piece` repeated up to `limit` bytes (endless for a
// client that keeps reading), then `tail`, chunked.
TlsLoopbackOptions serving(std::string head, std::string piece, std::size_t limit, std::string tail) {
    TlsLoopbackOptions options;
    options.respond = [=](SSL* ssl, const std::atomic<bool>& stopping) {
        if (!TlsLoopbackServer::writeAll(
                ssl, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(head)))
            return;
        std::string block;
        while (block.size() < 256 * 1024) block += piece;
        const std::string framed = chunk(block);
        for (std::size_t sent = 0; !stopping && sent < limit; sent += block.size())
            if (!TlsLoopbackServer::writeAll(ssl, framed)) return;
        TlsLoopbackServer::writeAll(ssl, chunk(tail) + "0\r\n\r\n");
    };
    return options;
}

// An ordinary description padded with remarks to 1 MiB; its digest is right.
TlsLoopbackOptions normalDescription() {
    const std::string subject = "CN=\"Иванов Иван Иванович\", O=\"ООО Ромашка\"";
    const std::string oid = "1.2.643.100.113.1";
    quorvex::DescriptionDigest digest;
    digest.add(subject);
    digest.add(oid);
    const std::string hash = quorvex::DescriptionDigest::hex(*digest.finish());
    return serving("<?xml version=\"1.0\"?><request><request_id>1</request_id><subject_quoted>" + subject +
                       "</subject_quoted><eku><oid>" + oid + "</oid></eku><hash_quoted>" + hash +
                       "</hash_quoted>",
                   "<note>Примечание оператора к заявке, повторённое для объёма.</note>", kMiB, "</request>");
}

// One get_subject call in a child: its exit code is the result code (0 for a description).
bench::Sample callInChild(const TlsLoopbackServer& server) {
    return bench::inChild([&] {
        ::setenv("QUORVEX_TLS_CA_FILE", server.caFile().c_str(), 1);
        ::setenv("QUORVEX_REQUEST_SYSTEM", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
        quorvex::test::ScriptedInteraction ui;
        const auto description = quorvex::fetchRequestDescription(ui, "marker");
        return description ? 0 : static_cast<int>(description.error().value);
    });
}

struct Measured {
    double wallMs;
    double peakMiB;
    int code;
};

Measured measure(const TlsLoopbackOptions& options, int rounds) {
    TlsLoopbackServer server(options);
    std::vector<double> wall, rss;
    int code = -1;
    for (int i = 0; i < rounds; ++i) {
        const bench::Sample s = callInChild(server);
        wall.push_back(s.wallMs);
        rss.push_back(static_cast<double>(s.peakRssKiB) / 1024.0);
        code = s.exitCode;
    }
    return {bench::median(wall), bench::median(rss), code};
}

}  // namespace

int main(int argc, char** argv) {
    // Line by line: a forked helper must not take buffered lines with it and print them again.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const Measured anchor = measure(normalDescription(), rounds);
    std::printf("get_subject over TLS on loopback, one child process per call, medians of %d\n", rounds);
    std::printf("  %-42s %8.1f ms %7.1f MiB  code %d  (anchor)\n", "ordinary 1 MiB description",
                anchor.wallMs, anchor.peakMiB, anchor.code);
    const std::size_t endless = std::size_t{2} << 30;  // 2 GiB: far past any budget
    const std::pair<const char*, TlsLoopbackOptions> hostile[] = {
        {"endless oid list", serving("<r><eku>", "<oid>1.2.643.100.113.1</oid>", endless, "</eku></r>")},
        {"endless nesting", serving("<r>", "<e>", endless, "")},
        {"endless elements", serving("<r>", "<n/>", endless, "</r>")},
        {"endless text of an unread element",
         serving("<r><note>", "текст без конца ", endless, "</note></r>")},
    };
    int failures = 0;
    for (const auto& [name, options] : hostile) {
        const Measured m = measure(options, rounds);
        std::printf("  %-42s %8.1f ms %7.1f MiB  code %d  time ratio %.2f  memory ratio %.2f\n", name,
                    m.wallMs, m.peakMiB, m.code, anchor.wallMs > 0 ? m.wallMs / anchor.wallMs : 0.0,
                    anchor.peakMiB > 0 ? m.peakMiB / anchor.peakMiB : 0.0);
        if (m.code != 1 || m.peakMiB >= 64.0) ++failures;
    }
    std::printf("bound: every hostile answer refused (code 1) under 64 MiB peak: %s\n",
                failures ? "NOT MET" : "met");
    return failures ? 1 : 0;
}
