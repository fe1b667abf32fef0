// quorvex-cli behind a proxy that asks for a login: --proxy-user with the
// password on standard input, and what it says when the login is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "CliRunner.h"
#include "support/ReqsysPeer.h"
#include "support/SquidProxy.h"

namespace quorvex::test {
namespace {

class Env {
public:
    Env(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~Env() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ProxyCli, TheLoginComesFromTheOptionsAndStandardInputOnly) {
    if (!SquidProxy::program()) GTEST_SKIP() << "squid is not installed (scripts/install-deps)";
    Env a("https_proxy", std::nullopt), b("HTTPS_PROXY", std::nullopt), c("http_proxy", std::nullopt),
        d("HTTP_PROXY", std::nullopt), e("no_proxy", std::nullopt), f("NO_PROXY", std::nullopt),
        g("XDG_CURRENT_DESKTOP", std::nullopt);
    ReqsysPeer peer;
    SquidProxy squid(SquidProxy::Login{"carol", "пароль с пробелом"});
    ASSERT_TRUE(squid.running()) << squid.failure();
    Env proxy("https_proxy", squid.url());
    const std::string marker = peer.createMarker();
    const std::string where = "127.0.0.1:" + std::to_string(squid.port());

    // No login: the failure says why, where to look next, and exits 1.
    CliRun run = runCli({"describe", "--marker", marker});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "Ошибка: Не удалось получить данные из системы заявок:\nОшибка соединения с сервером\n"
              "Причина: прокси-сервер " +
                  where +
                  " требует имя пользователя и пароль.\n"
                  "Подробнее о соединении — в отчете о диагностике: quorvex-cli diagnose.\n")
        << run.err;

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

}  // namespace
}  // namespace quorvex::test
