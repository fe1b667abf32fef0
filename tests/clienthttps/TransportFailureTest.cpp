// Every way a call can fail to get an answer, each against a loopback server
// that fails that way, and the exact words the user reads about it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "common/RequestSystemError.h"
#include "reqsys/Endpoints.h"
#include "reqsys/ProxyLogin.h"
#include "support/RawLoopbackServer.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedInteraction.h"
#include "support/TlsLoopbackServer.h"

using namespace quorvex;
using quorvex::test::NoProxySettings;
using quorvex::test::RawLoopbackServer;
using quorvex::test::ScopedEnv;
using quorvex::test::ScriptedInteraction;
using quorvex::test::TlsIdentity;
using quorvex::test::TlsLoopbackOptions;
using quorvex::test::TlsLoopbackServer;

namespace {

// A port on which nothing listens.
int closedPort() {
    // The port comes from a server that is destroyed on return, so nothing in this test listens on
    // it afterwards.
    RawLoopbackServer s([](int) {});
    return s.port();
}

// A proxy that answers every tunnel request with `status`.
std::function<void(int)> proxyAnswering(int status) {
    // Reads one chunk of the tunnel request without parsing it, then answers with the given
    // status, a Basic challenge and Connection: close. The (void)! casts discard the call results.
    return [status](int fd) {
        char buffer[4096];
        (void)!::recv(fd, buffer, sizeof buffer, 0);
        const std::string answer = "HTTP/1.1 " + std::to_string(status) +
                                   " No\r\nProxy-Authenticate: Basic realm=\"office\"\r\n"
                                   "Content-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    };
}

constexpr std::string_view kMessage = "Не удалось получить данные из системы заявок:\n";
constexpr std::string_view kHint =
    "\nПодробнее о соединении — в отчете о диагностике: Ctrl+I в главном окне.";

struct Fault {
    const char* what;
    int code;            // the request-system code shown
    std::string reason;  // after "Причина: "
};

// Calls "/a/get_subject" the way the wizard does and returns what it shows.
std::string shownAfterCall(const HttpTimeBounds& bounds = {}) {
    // Returns the single message shown, or a count such as "(0 messages)". A wrong count then
    // fails as a readable text mismatch instead of indexing past the end.
    ScriptedInteraction ui;
    CallOptions options;
    options.bounds = bounds;
    const CallResult r = callEndpoint(Endpoint::GetSubject, {{"marker", "m"}}, options);
    EXPECT_EQ(r.status, -1);
    reportFailure(ui, Endpoint::GetSubject, r);
    return ui.messages.size() == 1 ? ui.messages[0].text
                                   : "(" + std::to_string(ui.messages.size()) + " messages)";
}

// Builds the full text for a row: the get_subject heading, the code's text, a "Причина:" line
// ending in a full stop, and the diagnostics hint.
std::string expected(int code, const std::string& reason) {
    return std::string(kMessage) +
           std::string(requestSystemErrorText(static_cast<RequestSystemError>(code))) +
           "\nПричина: " + reason + "." + std::string(kHint);
}

}  // namespace

TEST(TransportFailures, EachFailureSaysWhyAfterThePartsOwnMessage) {
    // Keeps system proxy settings out, so only rows that set https_proxy go through a proxy.
    NoProxySettings noProxy;
    auto serving = [](TlsIdentity identity, std::function<void(SSL*, const std::atomic<bool>&)> respond) {
        TlsLoopbackOptions o;
        o.identity = identity;
        o.respond = std::move(respond);
        return o;
    };
    auto ok = [](SSL* ssl, const std::atomic<bool>&) {
        TlsLoopbackServer::writeAll(ssl, TlsLoopbackServer::answer(200, "<result/>"));
    };
    const TlsLoopbackServer trusted(serving(TlsIdentity::Loopback, ok));
    // Servers that fail by identity: an expired certificate, a certificate for another name, no
    // handshake at all, and TLS 1.0 only.
    const TlsLoopbackServer expired(serving(TlsIdentity::Expired, ok));
    const TlsLoopbackServer otherName(serving(TlsIdentity::OtherName, ok));
    TlsLoopbackOptions silentOptions;
    silentOptions.handshake = false;
    const TlsLoopbackServer silent(silentOptions);
    TlsLoopbackOptions oldOptions = serving(TlsIdentity::Loopback, ok);
    oldOptions.minVersion = oldOptions.maxVersion = TLS1_VERSION;
    oldOptions.ciphers = "ALL:@SECLEVEL=0";
    oldOptions.securityLevel = 0;
    const TlsLoopbackServer old(oldOptions);
    // The responder writes nothing and returns, so the connection closes before any answer.
    const TlsLoopbackServer hangsUp(serving(TlsIdentity::Loopback, [](SSL*, const std::atomic<bool>&) {}));
    const TlsLoopbackServer stalls(
        serving(TlsIdentity::Loopback, [](SSL* ssl, const std::atomic<bool>& stop) {
            // Headers promise 10 bytes that never come, so only the receive bound can end the
            // wait.
            TlsLoopbackServer::writeAll(ssl, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
            while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }));
    const TlsLoopbackServer trickles(
        serving(TlsIdentity::Loopback, [](SSL* ssl, const std::atomic<bool>& stop) {
            TlsLoopbackServer::writeAll(ssl, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
            // A byte every 300 ms keeps the receive bound from tripping, so the 2 s total must end
            // the call.
            while (!stop && TlsLoopbackServer::writeAll(ssl, "x"))
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }));
    // Used both as a server address that refuses and as a proxy that is unreachable.
    const int closed = closedPort();
    const RawLoopbackServer loginProxy(proxyAnswering(407));
    const RawLoopbackServer refusingProxy(proxyAnswering(403));

    const auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };
    struct Row {
        Fault fault;
        std::string requestSystem;
        std::string trustFile;
        std::optional<std::string> proxy;
        HttpTimeBounds bounds;
    };
    HttpTimeBounds shortConnect;
    // Each set shortens one bound and leaves the others at product defaults, so only the intended
    // bound can trip within the test's time.
    shortConnect.connect = std::chrono::seconds(1);
    HttpTimeBounds shortReceive;
    shortReceive.receive = std::chrono::seconds(1);
    HttpTimeBounds shortTotal;
    shortTotal.total = std::chrono::seconds(2);
    const std::string ca = trusted.caFile();
    // The untrusted row points at the trusted server but trusts only the expired server's CA file,
    // so the chain fails to verify without the expiry being the cause. The ".invalid" name never
    // resolves.
    const Row rows[] = {
        {{"unknown host", 4, "имя сервера «quorvex-test.invalid» не найдено (DNS)"},
         "quorvex-test.invalid:443",
         ca},
        {{"refused", 4, "сервер " + at(closed) + " отклонил соединение"}, at(closed), ca},
        {{"no handshake", 4, "соединение с " + at(silent.port()) + " не установлено за 1 с"},
         at(silent.port()),
         ca,
         std::nullopt,
         shortConnect},
        {{"untrusted", 4,
          "сертификат сервера не является доверенным (владелец: CN=127.0.0.1; издатель: CN=127.0.0.1). "
          "Возможно, "
          "не установлен национальный корневой сертификат или корневой сертификат системы проверки трафика "
          "вашей "
          "организации"},
         at(trusted.port()),
         expired.caFile()},
        {{"name mismatch", 4,
          "сертификат сервера выдан на другое имя, не на «127.0.0.1» (владелец: CN=other.example; издатель: "
          "CN=other.example)"},
         at(otherName.port()),
         otherName.caFile()},
        {{"expired", 4,
          "срок действия сертификата сервера истек (владелец: CN=127.0.0.1; издатель: CN=127.0.0.1). "
          "Проверьте "
          "также дату и время на этом компьютере"},
         at(expired.port()),
         expired.caFile()},
        {{"old protocol", 4,
          "у программы и сервера нет общей версии протокола TLS или общего набора шифров (программа требует "
          "TLS "
          "1.2 или новее)"},
         at(old.port()),
         ca},
        {{"proxy wants a login", 4,
          "прокси-сервер " + at(loginProxy.port()) + " требует имя пользователя и пароль"},
         at(trusted.port()),
         ca,
         "http://" + at(loginProxy.port())},
        {{"proxy refuses", 4,
          "прокси-сервер " + at(refusingProxy.port()) + " отказал в соединении (код 403)"},
         at(trusted.port()),
         ca,
         "http://" + at(refusingProxy.port())},
        {{"proxy unreachable", 4, "прокси-сервер " + at(closed) + " недоступен"},
         at(trusted.port()),
         ca,
         "http://" + at(closed)},
        {{"cut before the answer", 12, "соединение разорвано до получения ответа"}, at(hangsUp.port()), ca},
        {{"nothing received", 12, "сервер ничего не передавал 1 с"},
         at(stalls.port()),
         ca,
         std::nullopt,
         shortReceive},
        {{"call too long", 12, "сервер не передал ответ целиком за 2 с"},
         at(trickles.port()),
         ca,
         std::nullopt,
         shortTotal},
    };
    for (const Row& row : rows) {
        // All three variables are restored at the end of each iteration. A row with no proxy
        // removes https_proxy for its call.
        ScopedEnv host("QUORVEX_REQUEST_SYSTEM", row.requestSystem);
        ScopedEnv trust("QUORVEX_TLS_CA_FILE", row.trustFile);
        ScopedEnv proxy("https_proxy", row.proxy);
        const std::string shown = shownAfterCall(row.bounds);
        EXPECT_EQ(shown, expected(row.fault.code, row.fault.reason)) << row.fault.what;
    }
}

TEST(TransportFailures, ACallThatNeverReachedTheServerIsAFailedConnection) {
    NoProxySettings noProxy;
    // The endpoints that show the code's text with their own message.
    ScopedEnv host("QUORVEX_REQUEST_SYSTEM", "127.0.0.1:" + std::to_string(closedPort()));
    ScriptedInteraction ui;
    // Nothing listens on the port, so the call never reaches a server. Its code is
    // ConnectionFailed, with the failure kind kept as ConnectionRefused.
    const CallResult r = callEndpoint(Endpoint::SetCertificate, {{"marker", "m"}, {"code", "1"}});
    EXPECT_EQ(r.code, RequestSystemError::ConnectionFailed);
    EXPECT_EQ(r.failure.kind, TransportFailureKind::ConnectionRefused);
    reportFailure(ui, Endpoint::SetCertificate, r);
    // Only the first two lines are compared, up to the second newline; the reason and hint that
    // follow are checked in the table above.
    EXPECT_EQ(ui.lastText().substr(0, ui.lastText().find('\n', ui.lastText().find('\n') + 1)),
              "Подписание бланка сертификата завершилось с ошибкой:\nОшибка соединения с сервером");
}
