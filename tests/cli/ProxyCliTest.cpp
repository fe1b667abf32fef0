// quorvex-cli behind a proxy that asks for a login: --proxy-user with the
// password on standard input, the user's Kerberos ticket with no prompt
// (against a realm of its own on loopback), and what it says when the login
// is missing.
#include <gtest/gtest.h>

#include "CliRunner.h"
#include "support/KerberosRealm.h"
#include "support/ReqsysPeer.h"
#include "support/ScopedEnvironment.h"
#include "support/SquidProxy.h"

namespace quorvex::test {
namespace {

// What describe says when the proxy at `where` asks for a login it was not given.
std::string loginRequiredText(const std::string& where) {
    return "Ошибка: Не удалось получить данные из системы заявок:\nОшибка соединения с сервером\n"
           "Причина: прокси-сервер " +
           where +
           " требует имя пользователя и пароль.\n"
           "Подробнее о соединении — в отчете о диагностике: quorvex-cli diagnose.\n";
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ProxyCli, TheLoginComesFromTheOptionsAndStandardInputOnly) {
    if (!SquidProxy::program()) GTEST_SKIP() << "squid is not installed (scripts/install-deps)";
    NoProxySettings clean;
    ReqsysPeer peer;
    SquidProxy squid(SquidProxy::Login{"carol", "пароль с пробелом"});
    ASSERT_TRUE(squid.running()) << squid.failure();
    ScopedEnv proxy("https_proxy", squid.url());
    const std::string marker = peer.createMarker();
    const std::string where = "127.0.0.1:" + std::to_string(squid.port());

    // No login: the failure says why, where to look next, and exits 1.
    CliRun run = runCli({"describe", "--marker", marker});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, loginRequiredText(where)) << run.err;

    // The login: the name as an option, the password as the first line of input.
    run = runCli({"describe", "--marker", marker, "--proxy-user", "carol", "--proxy-password-stdin"},
                 "пароль с пробелом\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "request_id: ")) << run.out;
    EXPECT_EQ(squid.tunnelsTo(peer.requestSystemPort()), 1);

    run = runCli({"describe", "--marker", marker, "--proxy-user", "carol", "--proxy-password-stdin"},
                 "wrong\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(
        contains(run.err, "Причина: прокси-сервер " + where + " отклонил имя пользователя или пароль."))
        << run.err;

    // A password from the input needs a user name; without a terminal nothing else can give one.
    run = runCli({"describe", "--marker", marker, "--proxy-password-stdin"}, "x\n");
    EXPECT_EQ(run.exitCode, 2);
    run = runCli({"describe", "--marker", marker, "--proxy-user", "carol"});
    EXPECT_EQ(run.exitCode, 2);
}

// Negotiate: no --proxy-user, no input; the ticket in the cache is the login.
TEST(ProxyKerberosCli, TheTicketLogsInWithoutAPromptAndNoTicketIsALoginRequired) {
    if (!SquidProxy::program()) GTEST_SKIP() << "squid is not installed (scripts/install-deps)";
    if (!SquidProxy::negotiateHelper())
        GTEST_SKIP() << "squid's negotiate_kerberos_auth is not installed (scripts/install-deps)";
    if (const auto missing = KerberosRealm::missingProgram())
        GTEST_SKIP() << *missing << " (MIT Kerberos) is not installed (scripts/install-deps)";
    NoProxySettings clean;

    KerberosRealm realm;
    ASSERT_TRUE(realm.running()) << realm.failure();
    ASSERT_TRUE(realm.addUser("alice", "alice-secret")) << realm.failure();
    const auto keytab = realm.addService("HTTP/localhost");
    ASSERT_TRUE(keytab) << realm.failure();
    SquidProxy squid(SquidProxy::Negotiate{*keytab, realm.clientConfig(),
                                           std::string("HTTP/localhost@") + KerberosRealm::kName});
    ASSERT_TRUE(squid.running()) << squid.failure();
    ReqsysPeer peer;
    const std::string marker = peer.createMarker();

    // The program finds the realm and the user's tickets as every Kerberos
    // client does; the proxy is named by host name, as the ticket is for it.
    ScopedEnv config("KRB5_CONFIG", realm.clientConfig()), cache("KRB5CCNAME", realm.credentialCache());
    const std::string where = "localhost:" + std::to_string(squid.port());
    ScopedEnv proxy("https_proxy", "http://" + where);

    ASSERT_TRUE(realm.logIn("alice", "alice-secret")) << realm.failure();
    CliRun run = runCli({"describe", "--marker", marker});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "request_id: ")) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(squid.tunnelsTo(peer.requestSystemPort(), 1, std::string("alice@") + KerberosRealm::kName), 1);

    // No ticket: the same run asks for nothing and says why it failed.
    ASSERT_TRUE(realm.logOut()) << realm.failure();
    run = runCli({"describe", "--marker", marker});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, loginRequiredText(where)) << run.err;
}

}  // namespace
}  // namespace quorvex::test
