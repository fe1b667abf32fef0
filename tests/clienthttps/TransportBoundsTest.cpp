// The transport against loopback servers that misbehave: old protocols, weak
// key exchange, stalls, trickles and oversized bodies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "reqsys/Endpoints.h"
#include "reqsys/HttpClient.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedInteraction.h"
#include "support/TlsLoopbackServer.h"

using namespace quorvex;
using quorvex::test::ScopedEnv;
using quorvex::test::ScriptedInteraction;
using quorvex::test::TlsLoopbackOptions;
using quorvex::test::TlsLoopbackServer;
using Clock = std::chrono::steady_clock;

namespace {

// The server's certificate trusted and the request system pointed at it.
struct PointedAt {
    // Both variables are set on construction and restored when PointedAt is destroyed. That
    // happens at the end of each loop iteration or block, before the next server starts.
    explicit PointedAt(const TlsLoopbackServer& server)
        : trust("QUORVEX_TLS_CA_FILE", server.caFile()),
          host("QUORVEX_REQUEST_SYSTEM", "127.0.0.1:" + std::to_string(server.port())) {}
    ScopedEnv trust;
    ScopedEnv host;
};

// The responder ignores the stop flag and writes one complete answer. The body is moved into the
// lambda, so the caller's string may go away.
auto answering(int status, std::string body) {
    return [status, body = std::move(body)](SSL* ssl, const std::atomic<bool>&) {
        TlsLoopbackServer::writeAll(ssl, TlsLoopbackServer::answer(status, body));
    };
}

// Direct mode keeps proxy variables from rerouting the request. Default bounds are the product
// ones checked below. A failed connect is recorded but the GET still runs, so the status reported
// is -1.
HttpResponse getFrom(const TlsLoopbackServer& server, const HttpTimeBounds& bounds = {}) {
    HttpClient client(ProxyMode::Direct);
    client.setTimeBounds(bounds);
    EXPECT_TRUE(client.connect("127.0.0.1", server.port()));
    return client.get("/a/get_version");
}

}  // namespace

TEST(TransportSecurity, OnlyModernProtocolsWithForwardSecrecyAreAccepted) {
    struct Case {
        const char* what;
        TlsLoopbackOptions options;
        int status;
    };
    auto options = [](int min, int max, std::string ciphers) {
        TlsLoopbackOptions o;
        o.minVersion = min;
        o.maxVersion = max;
        o.ciphers = std::move(ciphers);
        // With security level 0 and "@SECLEVEL=0" in the rows, the server library offers whatever
        // versions and ciphers it is given, so refusal can only come from the client.
        o.securityLevel = 0;  // the server offers what it is told, however old
        o.respond = answering(200, "ok");
        return o;
    };
    // Accepted: TLS 1.2 with ECDHE, and TLS 1.3. Refused with no status: TLS 1.0 only, TLS 1.1
    // only, and TLS 1.2 offering only static RSA key exchange, which has no forward secrecy.
    const Case cases[] = {
        // The detector first: the same server with a sound choice is accepted.
        {"TLS 1.2 with ECDHE", options(TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256"), 200},
        {"TLS 1.3", options(TLS1_3_VERSION, TLS1_3_VERSION, ""), 200},
        {"TLS 1.0 only", options(TLS1_VERSION, TLS1_VERSION, "ALL:@SECLEVEL=0"), -1},
        {"TLS 1.1 only", options(TLS1_1_VERSION, TLS1_1_VERSION, "ALL:@SECLEVEL=0"), -1},
        {"TLS 1.2 with static RSA key exchange", options(TLS1_2_VERSION, TLS1_2_VERSION, "AES128-GCM-SHA256"),
         -1},
    };
    for (const auto& c : cases) {
        TlsLoopbackServer server(c.options);
        PointedAt env(server);
        const HttpResponse response = getFrom(server);
        EXPECT_EQ(response.status, c.status) << c.what;
        // A call without a status says why; an answered one has nothing to say.
        EXPECT_EQ(response.transportError.empty(), c.status == 200) << response.transportError;
        // A refused choice never completes a handshake on the server, so the count tells whether
        // the client agreed.
        EXPECT_EQ(server.handshakes(), c.status == 200 ? 1 : 0) << c.what;
    }
}

TEST(TransportBounds, AStalledHandshakeAndATrickledBodyEndWithinTheirBounds) {
    // Generous margins: the same test runs under ThreadSanitizer on a busy machine.
    {
        HttpTimeBounds bounds;
        // The silent server never handshakes. The call must end after the 1 s connect bound; the
        // 0.9 s to 6 s window shows the 10 s total did not end it.
        bounds.connect = std::chrono::milliseconds(1000);
        bounds.total = std::chrono::seconds(10);
        TlsLoopbackOptions silent;
        silent.handshake = false;
        TlsLoopbackServer server(silent);
        PointedAt env(server);
        const auto start = Clock::now();
        EXPECT_EQ(getFrom(server, bounds).status, -1);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(900));
        EXPECT_LT(took, std::chrono::seconds(6));  // the connect bound, not the total
    }
    {
        // One byte a second never trips the receive time-out; the total bound ends it.
        TlsLoopbackOptions trickle;
        // Each byte is followed by 20 naps of 50 ms, one second in all, well under the receive
        // time-out. The 1,000 bytes would take about 1,000 s. The short naps let the server thread
        // notice stopping quickly when the test ends.
        trickle.respond = [](SSL* ssl, const std::atomic<bool>& stopping) {
            TlsLoopbackServer::writeAll(ssl, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
            for (int i = 0; i < 1000 && !stopping; ++i) {
                if (!TlsLoopbackServer::writeAll(ssl, "x")) return;
                for (int t = 0; t < 20 && !stopping; ++t)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        };
        TlsLoopbackServer server(trickle);
        PointedAt env(server);
        CallOptions call;
        call.bounds.connect = std::chrono::seconds(3);
        // The 3 s total is what ends the trickle, hence at least 2.9 s taken and the "3 с" in the
        // message.
        call.bounds.total = std::chrono::seconds(3);
        ScriptedInteraction ui;
        const auto start = Clock::now();
        const CallResult r = callEndpoint(Endpoint::GetSubject, {{"marker", "m"}}, call);
        const auto took = Clock::now() - start;
        EXPECT_EQ(r.status, -1);
        EXPECT_GE(took, std::chrono::milliseconds(2900));
        EXPECT_LT(took, std::chrono::seconds(8));
        // Reported as a server error that says which bound ran out.
        reportFailure(ui, Endpoint::GetSubject, r);
        EXPECT_EQ(ui.lastText(),
                  "Не удалось получить данные из системы заявок:\nОшибка сервера\n"
                  "Причина: сервер не передал ответ целиком за 3 с.\n"
                  "Подробнее о соединении — в отчете о диагностике: Ctrl+I в главном окне.");
    }
}

TEST(TransportBounds, TheProductBoundsAreThirtyAndOneHundredTwentySeconds) {
    const HttpTimeBounds product;
    // Default-constructed bounds are the product's: 30 s to connect, 120 s in all, 90 s without
    // data. The response body is capped at 64 MiB.
    EXPECT_EQ(product.connect, std::chrono::seconds(30));
    EXPECT_EQ(product.total, std::chrono::seconds(120));
    EXPECT_EQ(product.receive, std::chrono::seconds(90));
    EXPECT_EQ(kMaxResponseBody, 64 * 1024 * 1024);
}

TEST(ServerTexts, AHugeErrorBodyIsShownCutAndCleaned) {
    // 50 MB of text with escape sequences, a tab and a carriage return up front.
    std::string body = "Ошибка\x1b[31m на\tсервере\r\n";
    // The body grows to 50,000,000 bytes, and the cleaning must work on it.
    body.resize(50u * 1000 * 1000, 'z');
    TlsLoopbackOptions options;
    options.respond = answering(403, body);
    TlsLoopbackServer server(options);
    PointedAt env(server);
    ScriptedInteraction ui;
    const CallResult r = callEndpoint(Endpoint::GetSubject, {{"marker", "m"}});
    ASSERT_EQ(r.status, 403);
    reportFailure(ui, Endpoint::GetSubject, r);
    ASSERT_EQ(ui.messages.size(), 1u);
    const std::string& shown = ui.messages[0].text;
    // The cleaned head shows the rules: the escape byte is dropped but its "[31m" stays, the tab
    // is dropped, and "\r\n" becomes "\n".
    const std::string head = "Ошибка[31m насервере\n";
    EXPECT_EQ(shown.substr(0, head.size()), head);
    // 1,024 characters: the cleaned head, then z's, then the ellipsis.
    const std::size_t zs = 1024 - 1 - 21;
    EXPECT_EQ(shown, head + std::string(zs, 'z') + "…");
}

TEST(ServerTexts, ABodyPastTheCapFailsTheCallAndLeavesNoSpillFile) {
    // A per-process scratch directory, set as TMPDIR, catches any spill file so is_empty can prove
    // none is left.
    const auto scratch =
        std::filesystem::temp_directory_path() / ("quorvex-spill-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    ScopedEnv tmp("TMPDIR", scratch.string());
    struct Case {
        std::int64_t size;
        int status;
    } cases[] = {{kMaxResponseBody, 403}, {kMaxResponseBody + 1, -1}};
    for (const auto& c : cases) {
        TlsLoopbackOptions options;
        options.respond = [size = c.size](SSL* ssl, const std::atomic<bool>&) {
            TlsLoopbackServer::writeAll(
                ssl, "HTTP/1.1 403 X\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
            const std::string block(1 << 20, 'e');
            // The body is sent in 1 MiB blocks with a shorter last one. Sending stops as soon as a
            // write fails, for example when the client gives up on an oversized body.
            for (std::int64_t sent = 0; sent < size;) {
                const auto n = std::min<std::int64_t>(size - sent, static_cast<std::int64_t>(block.size()));
                if (!TlsLoopbackServer::writeAll(
                        ssl, std::string_view(block).substr(0, static_cast<std::size_t>(n))))
                    return;
                sent += n;
            }
        };
        TlsLoopbackServer server(options);
        PointedAt env(server);
        CallResult r = callEndpoint(Endpoint::GetSubject, {{"marker", "m"}});
        EXPECT_EQ(r.status, c.status) << c.size;
        if (r.body) {
            // Only the accepted body exists, and its length must equal every byte sent.
            EXPECT_EQ(r.body->length(), c.size);
        }
        r.body.reset();
        // Empty in both cases: the accepted body's spill file leaves with the buffer, and the
        // refused one's is not left behind.
        EXPECT_TRUE(std::filesystem::is_empty(scratch)) << c.size;
    }
    std::filesystem::remove_all(scratch);
}
