/*
 * Queries and switches a systemd user timer by running `systemctl --user` as a child process and
 * reading what it prints. runSystemctl spawns the program with standard input from /dev/null and
 * both output streams on one pipe. The public functions first check that a user manager answers,
 * then run is-enabled or enable/disable --now, and map the printed words to a ReminderTimerState.
 * After switching, the state is asked for again, so the outcome reports what the manager holds.
 */
#include "expiry/ReminderTimer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace quorvex {
namespace {

struct ProgramRun {
    int exitCode = -1;   // -1: it could not be started or did not exit
    std::string output;  // standard output and error together
};

ProgramRun runSystemctl(const std::vector<std::string>& arguments) {
    ProgramRun run;
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the child; the dup2 actions below give it fresh
    // copies on its descriptors 1 and 2, which do not carry the flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        run.output = std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with no blocked signals, whatever mask the calling thread has.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> words{"systemctl", "--user", "--no-pager"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "systemctl", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (rc != 0) {
        ::close(pipeEnds[0]);
        run.output = std::strerror(rc);
        return run;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0) {
            // Output is kept up to about 64 KiB (the check comes before each append, so one buffer
            // more can slip in), yet reading goes on so the child never blocks on a full pipe.
            if (run.output.size() < 65536) run.output.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // Retries only on interruption; any other wait failure leaves exitCode at -1, as does a child
    // ended by a signal.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return run;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

std::string firstLine(const std::string& text) {
    // With no newline, find gives npos and substr keeps the whole text.
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

bool userManagerRuns() {
    // "offline" (or a bus error) when no user manager runs; its state otherwise.
    const std::string state = firstLine(runSystemctl({"is-system-running"}).output);
    for (const char* running : {"running", "degraded", "starting", "initializing", "maintenance"})
        if (state == running) return true;
    return false;
}

bool mentionsMissingUnit(const std::string& output) {
    for (const char* words : {"does not exist", "not found", "No such file", "not-found"})
        if (output.find(words) != std::string::npos) return true;
    return false;
}

ReminderTimerOutcome enabledState() {
    const ProgramRun run = runSystemctl({"is-enabled", std::string(kReminderTimerUnit)});
    const std::string state = firstLine(run.output);
    if (state == "enabled" || state == "enabled-runtime") return {ReminderTimerState::On, {}};
    if (state == "disabled") return {ReminderTimerState::Off, {}};
    if (mentionsMissingUnit(run.output)) return {ReminderTimerState::NotInstalled, {}};
    // Other states, such as static or masked, land here with that word as the detail.
    return {ReminderTimerState::Failed, firstLine(run.output)};
}

}  // namespace

ReminderTimerOutcome reminderTimerStatus() {
    if (!userManagerRuns()) return {ReminderTimerState::NoUserManager, {}};
    return enabledState();
}

ReminderTimerOutcome switchReminderTimer(bool on) {
    if (!userManagerRuns()) return {ReminderTimerState::NoUserManager, {}};
    const ProgramRun run =
        runSystemctl({on ? "enable" : "disable", "--now", std::string(kReminderTimerUnit)});
    // A refusal is classed by its text, since the exit code alone does not tell a missing unit
    // from other failures.
    if (run.exitCode != 0) {
        if (mentionsMissingUnit(run.output)) return {ReminderTimerState::NotInstalled, {}};
        return {ReminderTimerState::Failed, firstLine(run.output)};
    }
    return enabledState();
}

std::string reminderTimerText(const ReminderTimerOutcome& outcome) {
    switch (outcome.state) {
        case ReminderTimerState::On:
            return "Напоминания об окончании срока действия сертификатов включены: проверка раз в день и при "
                   "входе в систему.";
        case ReminderTimerState::Off:
            return "Напоминания об окончании срока действия сертификатов выключены.";
        case ReminderTimerState::NoUserManager:
            return "Менеджер служб пользователя (systemd --user) в этом сеансе не запущен: напоминания "
                   "нельзя "
                   "включить или выключить.";
        case ReminderTimerState::NotInstalled:
            return "Таймер напоминаний " + std::string(kReminderTimerUnit) +
                   " не установлен: установите пакет quorvex.";
        case ReminderTimerState::Failed:
            break;
    }
    // Reached for Failed and for any value outside the listed states.
    return "Менеджер служб пользователя не выполнил команду для таймера напоминаний" +
           (outcome.detail.empty() ? std::string(".") : ": " + outcome.detail);
}

}  // namespace quorvex
