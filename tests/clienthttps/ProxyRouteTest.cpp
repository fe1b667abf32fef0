// Reaching the reference request system through a real Squid on loopback:
// found in the environment, in a PAC file, and behind a Basic login.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "common/RequestSystemError.h"
#include "reqsys/Endpoints.h"
#include "reqsys/ProxyLogin.h"
#include "reqsys/ProxySettings.h"
#include "support/RawLoopbackServer.h"
#include "support/ReqsysPeer.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedInteraction.h"
#include "support/SquidProxy.h"

using namespace quorvex;
using quorvex::test::NoProxySettings;
using quorvex::test::RawLoopbackServer;
using quorvex::test::ReqsysPeer;
using quorvex::test::ScopedEnv;
using quorvex::test::ScriptedInteraction;
using quorvex::test::SquidProxy;

namespace {

// Serves one file over plain HTTP on 127.0.0.1, as an office's PAC server does.
class FileServer {
public:
    explicit FileServer(std::string body)
        : body_(std::move(body)), server_([this](int c) {
              char buffer[4096];
              (void)!::recv(c, buffer, sizeof buffer, 0);
              const std::string answer =
                  "HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                  "Content-Length: " +
                  std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
              (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
              ++served_;
          }) {}
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
    }
    int served() const { return served_; }

private:
    std::string body_;
    std::atomic<int> served_{0};
    RawLoopbackServer server_;  // last: stopped before what it serves goes
};

#define SKIP_WITHOUT_SQUID()                                                                         \
    do {                                                                                             \
        if (!SquidProxy::program()) GTEST_SKIP() << "squid is not installed (scripts/install-deps)"; \
    } while (0)

CallResult describe(ReqsysPeer& peer) {
    return callEndpoint(Endpoint::GetSubject, {{"marker", peer.createMarker()}});
}

}  // namespace

TEST(ThroughSquid, TheEnvironmentsProxyCarriesTheCall) {
    SKIP_WITHOUT_SQUID();
    NoProxySettings clean;
    ReqsysPeer peer;
    SquidProxy squid;
    ASSERT_TRUE(squid.running()) << squid.failure();
    ScopedEnv proxy("https_proxy", squid.url());
    const CallResult r = describe(peer);
    EXPECT_EQ(r.status, 200) << r.transportError;
    EXPECT_EQ(squid.tunnelsTo(peer.requestSystemPort()), 1);
    // no_proxy still exempts the host: the same call goes straight.
    ScopedEnv exempt("no_proxy", "localhost,127.0.0.1");
    EXPECT_EQ(describe(peer).status, 200);
    EXPECT_EQ(squid.tunnelsTo(peer.requestSystemPort()), 1);
}

TEST(ThroughSquid, APacFileServedOnTheNetworkNamesTheProxy) {
    SKIP_WITHOUT_SQUID();
    NoProxySettings clean;
    ReqsysPeer peer;
    SquidProxy squid;
    ASSERT_TRUE(squid.running()) << squid.failure();
    FileServer pac(
        "function FindProxyForURL(url, host) {\n"
        "  if (host == \"127.0.0.1\") return \"PROXY 127.0.0.1:" +
        std::to_string(squid.port()) +
        "\";\n"
        "  return \"DIRECT\";\n}\n");
    ScopedEnv proxy("https_proxy", "pac+" + pac.url("/office.pac"));
    const ProxyLookup lookup = lookUpProxy("https://" + peer.requestSystemAddress() + "/a/get_subject");
    ASSERT_FALSE(lookup.routes.empty());
    EXPECT_EQ(lookup.routes.front().shown(), squid.url());
    EXPECT_EQ(lookup.source, "PAC-файл " + pac.url("/office.pac") + " (переменная окружения https_proxy)");
    const CallResult r = describe(peer);
    EXPECT_EQ(r.status, 200) << r.transportError;
    EXPECT_GE(pac.served(), 1);
    EXPECT_EQ(squid.tunnelsTo(peer.requestSystemPort()), 1);
}

TEST(ThroughSquid, ABasicLoginIsAskedForOnceAndKeptForTheRun) {
    SKIP_WITHOUT_SQUID();
    NoProxySettings clean;
    ReqsysPeer peer;
    SquidProxy squid(SquidProxy::Login{"alice", "в страну чудес"});
    ASSERT_TRUE(squid.running()) << squid.failure();
    ScopedEnv proxy("https_proxy", squid.url());
    forgetProxyLogin();
    setProxyLoginPrompt(nullptr);
    const std::string where = "127.0.0.1:" + std::to_string(squid.port());

    // Nobody to ask: the call fails as a connection that could not be made, and says why.
    CallResult r = describe(peer);
    EXPECT_EQ(r.code, RequestSystemError::ConnectionFailed);
    EXPECT_EQ(r.transportError, "Причина: прокси-сервер " + where + " требует имя пользователя и пароль.");

    // A wrong login is refused, and said to be.
    setProxyLogin({"alice", "wrong"});
    r = describe(peer);
    EXPECT_EQ(r.transportError, "Причина: прокси-сервер " + where + " отклонил имя пользователя или пароль.");

    // The user is asked (told the first login was refused), answers, and the call goes through.
    forgetProxyLogin();
    std::vector<std::pair<std::string, bool>> asked;
    setProxyLoginPrompt([&](const std::string& shown, bool refused) -> std::optional<ProxyLogin> {
        asked.emplace_back(shown, refused);
        if (asked.size() == 1) return ProxyLogin{"alice", "wrong"};
        return ProxyLogin{"alice", "в страну чудес"};
    });
    r = describe(peer);
    EXPECT_EQ(r.status, 200) << r.transportError;
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], std::make_pair(squid.url(), false));
    EXPECT_EQ(asked[1], std::make_pair(squid.url(), true));
    // Kept for the run: the next call asks nobody.
    EXPECT_EQ(describe(peer).status, 200);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(squid.tunnelsTo(peer.requestSystemPort(), 2), 2);

    // A user who declines ends the call with the reason.
    forgetProxyLogin();
    setProxyLoginPrompt([](const std::string&, bool) -> std::optional<ProxyLogin> { return std::nullopt; });
    EXPECT_EQ(describe(peer).code, RequestSystemError::ConnectionFailed);
    setProxyLoginPrompt(nullptr);
}
