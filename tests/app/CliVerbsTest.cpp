// quorvex-cli check and diagnose against the reference request system.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "LocalServers.h"
#include "support/ReqsysPeer.h"

#if defined(QUORVEX_CLI_PATH) && defined(QUORVEX_REQSYS_PATH)
namespace quorvex {
namespace {

struct CliRun {
    int code = -1;
    std::string out;  // standard output
    std::string all;  // standard output and error
};

CliRun cli(const std::string& arguments) {
    CliRun r;
    const std::string errFile =
        std::filesystem::temp_directory_path() / ("quorvex-cli-err-" + std::to_string(getpid()));
    FILE* pipe = popen(
        (std::string(QUORVEX_CLI_PATH) + " " + arguments + " 2>" + errFile + " </dev/null").c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FILE* err = std::fopen(errFile.c_str(), "r");
    r.all = r.out;
    while (err && (n = fread(buffer, 1, sizeof buffer, err)) > 0) r.all.append(buffer, n);
    if (err) std::fclose(err);
    std::filesystem::remove(errFile);
    return r;
}

class CliVerbs : public ::testing::Test {
protected:
    test::ReqsysPeer peer_;
    std::string roots_ = peer_.stateDir() + "/roots";
    test::ScopedEnv rootStore_{"QUORVEX_ROOT_STORE", roots_};
    test::ScopedEnv noProxy_{"https_proxy", std::nullopt};
};

TEST_F(CliVerbs, CheckInstallsTheRootsOnceAndPasses) {
    std::filesystem::create_directories(roots_);
    const CliRun declined = cli("check");
    EXPECT_EQ(declined.code, 3) << declined.all;
    EXPECT_NE(declined.all.find("Требуется установить корневой сертификат Минкомсвязи России. Продолжить?"),
              std::string::npos);

    const CliRun first = cli("check --yes");
    EXPECT_EQ(first.code, 0) << first.all;
    EXPECT_NE(first.out.find("Проверки пройдены"), std::string::npos) << first.all;

    const CliRun second = cli("check");  // the roots are there now: no question
    EXPECT_EQ(second.code, 0) << second.all;
    EXPECT_EQ(second.all.find("Продолжить?"), std::string::npos) << second.all;
}

TEST_F(CliVerbs, CheckStopsOnANewerServerVersion) {
    std::filesystem::create_directories(roots_);
    ASSERT_EQ(cli("check --yes").code, 0);
    peer_.setVersion("1.37.0");
    const CliRun r = cli("check");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.all.find("Запуск программы невозможен.\nСкачайте новую версию с сайта УЦ Острелин."),
              std::string::npos)
        << r.all;
}

TEST_F(CliVerbs, UnreachableServerOffersTheReport) {
    std::filesystem::create_directories(roots_);
    ASSERT_EQ(cli("check --yes").code, 0);
    const std::string closed = "127.0.0.1:" + std::to_string(test::closedLoopbackPort());
    test::ScopedEnv lk("QUORVEX_REQUEST_SYSTEM", closed);
    for (const char* hostVariable : {"QUORVEX_EDOC_SERVER", "QUORVEX_STATE_PORTAL", "QUORVEX_MAKER_SITE"})
        setenv(hostVariable, closed.c_str(), 1);
    const CliRun r = cli("check --yes");
    for (const char* hostVariable : {"QUORVEX_EDOC_SERVER", "QUORVEX_STATE_PORTAL", "QUORVEX_MAKER_SITE"})
        unsetenv(hostVariable);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.all.find("Ошибка соединения с сервером Острелин. Провести диагностику?"), std::string::npos);
    EXPECT_NE(r.out.find("РЕКОМЕНДАЦИЯ: Проверьте прохождение трафика от данного ПК."), std::string::npos)
        << r.all;
}

TEST_F(CliVerbs, DiagnoseReachesTheRequestSystem) {
    const CliRun r = cli("diagnose");
    EXPECT_EQ(r.code, 0) << r.all;
    EXPECT_NE(r.out.find("Сервер ЛК: 127.0.0.1:" + std::to_string(peer_.requestSystemPort()) + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("Соединение с ЛК Острелин успешно установлено.\n")) << r.out;
}

}  // namespace
}  // namespace quorvex
#endif
