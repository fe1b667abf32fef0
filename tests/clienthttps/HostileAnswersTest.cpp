// A request system that answers get_subject with a 200 that never ends, nests
// without end or repeats one element without end: the description is read as
// it arrives and refused at its budget, the transfer ends there, and the user
// is told what was too large.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/RequestSystemError.h"
#include "reqsys/ServerSteps.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedInteraction.h"
#include "support/TlsLoopbackServer.h"

using namespace quorvex;
using quorvex::test::ScopedEnv;
using quorvex::test::ScriptedInteraction;
using quorvex::test::TlsLoopbackOptions;
using quorvex::test::TlsLoopbackServer;

namespace {

constexpr std::int64_t kMiB = 1 << 20;

// A 200 in chunked encoding: `head` once, then `piece` for ever, until the
// client goes away or the server is stopped. Counts what it managed to send.
TlsLoopbackOptions endless(std::string head, std::string piece, std::atomic<std::int64_t>& sent) {
    TlsLoopbackOptions options;
    options.respond = [head = std::move(head), piece = std::move(piece), &sent](
                          SSL* ssl, const std::atomic<bool>& stopping) {
        auto chunk = [](const std::string& bytes) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
            return size + bytes + "\r\n";
        };
        if (!TlsLoopbackServer::writeAll(
                ssl, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(head)))
            return;
        std::string block;
        while (block.size() < 256 * 1024) block += piece;
        const std::string framed = chunk(block);
        // Bounded so that a client that never stops cannot keep the test alive.
        while (!stopping && sent < 512 * kMiB) {
            if (!TlsLoopbackServer::writeAll(ssl, framed)) return;
            sent += static_cast<std::int64_t>(block.size());
        }
    };
    return options;
}

}  // namespace

TEST(HostileAnswers, AnEndlessDescriptionIsRefusedAtItsBudgetAndTheTransferEnds) {
    struct Case {
        const char* what;
        std::string head;
        std::string piece;
        std::string shown;
    } cases[] = {
        {"endless oid list", "<?xml version=\"1.0\"?><r><eku>", "<oid>1.2.643.100.113.1</oid>",
         "Описание запроса содержит больше допустимого числа элементов «oid» (1024)"},
        {"endless nesting", "<r>", "<e>",
         "Описание запроса содержит больше допустимого числа уровней вложенности (32)"},
        {"endless unknown elements", "<r>", "<n/>",
         "Описание запроса содержит больше допустимого числа элементов (100\u00A0000)"},
        {"endless text of an unread element", "<r><note>", "текст без конца ",
         "Описание запроса больше допустимого размера (4 МБ)"},
    };
    for (const auto& c : cases) {
        std::atomic<std::int64_t> sent{0};
        TlsLoopbackServer server(endless(c.head, c.piece, sent));
        ScopedEnv trust("QUORVEX_TLS_CA_FILE", server.caFile());
        ScopedEnv host("QUORVEX_REQUEST_SYSTEM", "127.0.0.1:" + std::to_string(server.port()));
        ScriptedInteraction ui;
        const auto description = fetchRequestDescription(ui, "marker");
        ASSERT_FALSE(description.ok()) << c.what;
        EXPECT_EQ(description.error(), requestSystemError(RequestSystemError::BadXml)) << c.what;
        ASSERT_EQ(ui.messages.size(), 1u) << c.what;
        EXPECT_EQ(ui.messages[0].text, "Не удалось получить данные из системы заявок:\n" + c.shown) << c.what;
        // The client stopped reading near the budget, not at the server's own limit.
        EXPECT_LT(sent.load(), 16 * kMiB) << c.what;
    }
}
