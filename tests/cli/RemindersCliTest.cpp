// quorvex-cli reminders against a stand-in for systemctl that keeps the
// timer's state in a file, as a user manager would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CliRunner.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// SetUp puts a shell script named systemctl first on PATH, so the CLI runs it instead of any real
// one. The script appends each argument line to the calls file and answers from the manager and
// timer files under QUORVEX_TEST_DIR. TearDown restores PATH and deletes the folder.
class RemindersCli : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; the test
        // stops if no folder can be made.
        char pattern[] = "/tmp/quorvex-systemctl-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        const fs::path program = folder_ / "systemctl";
        // is-system-running prints the manager file and exits 0. is-enabled prints the timer file,
        // or without one prints a unit-state error and exits 1. enable --now and disable --now
        // rewrite the timer file. Any other command is only logged.
        std::ofstream(program) << "#!/bin/sh\n"
                                  "echo \"$*\" >> \"$QUORVEX_TEST_DIR/calls\"\n"
                                  "case \"$*\" in\n"
                                  "  *is-system-running*) cat \"$QUORVEX_TEST_DIR/manager\"; exit 0 ;;\n"
                                  "  *is-enabled*) cat \"$QUORVEX_TEST_DIR/timer\" 2>/dev/null || "
                                  "{ echo 'Failed to get unit file state for quorvex-reminders.timer: "
                                  "No such file or directory'; exit 1; } ;;\n"
                                  "  *' enable --now '*) echo enabled > \"$QUORVEX_TEST_DIR/timer\" ;;\n"
                                  "  *' disable --now '*) echo disabled > \"$QUORVEX_TEST_DIR/timer\" ;;\n"
                                  "esac\n";
        // owner_all makes the script executable for its owner, which PATH lookup needs.
        fs::permissions(program, fs::perms::owner_all);
        savedPath_ = std::getenv("PATH");
        ::setenv("PATH", (folder_.string() + ":" + savedPath_).c_str(), 1);
        ::setenv("QUORVEX_TEST_DIR", folder_.c_str(), 1);
        // Each test starts with the user manager reported as running.
        manager("running");
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        ::unsetenv("QUORVEX_TEST_DIR");
        fs::remove_all(folder_);
    }
    void manager(const std::string& state) const { std::ofstream(folder_ / "manager") << state << "\n"; }
    // The log is deleted after reading, so each check sees only the calls made since the previous
    // one.
    std::string calls() const {
        std::ostringstream text;
        text << std::ifstream(folder_ / "calls").rdbuf();
        fs::remove(folder_ / "calls");
        return text.str();
    }

    fs::path folder_;
    std::string savedPath_;
};

TEST_F(RemindersCli, SwitchesTheUserTimerAndSaysSo) {
    std::ofstream(folder_ / "timer") << "disabled\n";
    auto run = test::runCli({"reminders", "status"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Напоминания об окончании срока действия сертификатов выключены.\n");
    EXPECT_EQ(calls(),
              "--user --no-pager is-system-running\n--user --no-pager is-enabled quorvex-reminders.timer\n");

    // The expected order is: the manager is checked first, the timer is switched, and then
    // is-enabled reads back the state that the message reports.
    run = test::runCli({"reminders", "on"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(
        run.out,
        "Напоминания об окончании срока действия сертификатов включены: проверка раз в день и при входе в "
        "систему.\n");
    EXPECT_EQ(calls(),
              "--user --no-pager is-system-running\n"
              "--user --no-pager enable --now quorvex-reminders.timer\n"
              "--user --no-pager is-enabled quorvex-reminders.timer\n");

    run = test::runCli({"reminders", "off"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Напоминания об окончании срока действия сертификатов выключены.\n");
    // Only the disable call is checked here; the calls around it are not pinned.
    EXPECT_NE(calls().find("disable --now quorvex-reminders.timer\n"), std::string::npos);
}

// Each case resets the manager state and the timer file. With the manager offline, on and status
// both fail with the same text. With the manager running but no timer file, is-enabled exits 1,
// and status reports the timer as not installed.
TEST_F(RemindersCli, SaysWhyWhenItCannot) {
    struct Case {
        const char* manager;
        bool installed;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"offline",
         true,
         {"reminders", "on"},
         "Менеджер служб пользователя (systemd --user) в этом сеансе не запущен: напоминания нельзя включить "
         "или "
         "выключить.\n"},
        {"offline",
         true,
         {"reminders", "status"},
         "Менеджер служб пользователя (systemd --user) в этом сеансе не запущен: напоминания нельзя включить "
         "или "
         "выключить.\n"},
        {"running",
         false,
         {"reminders", "status"},
         "Таймер напоминаний quorvex-reminders.timer не установлен: установите пакет quorvex.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.manager);
        manager(c.manager);
        fs::remove(folder_ / "timer");
        // installed decides whether the timer file exists; without it the script's is-enabled
        // branch fails.
        if (c.installed) std::ofstream(folder_ / "timer") << "disabled\n";
        const auto run = test::runCli(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        // Nothing is switched without a manager.
        EXPECT_EQ(calls().find("enable --now"), std::string::npos);
    }
    // An unknown or missing subcommand exits 2, apart from the 1 of a refused operation.
    EXPECT_EQ(test::runCli({"reminders", "sometimes"}).exitCode, 2);
    EXPECT_EQ(test::runCli({"reminders"}).exitCode, 2);
}

}  // namespace
}  // namespace quorvex
