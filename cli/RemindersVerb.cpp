// quorvex-cli reminders on|off|status: the daily reminder of ending
// certificates, a systemd user timer.
#include <iostream>

#include "Verb.h"
#include "expiry/ReminderTimer.h"

namespace quorvex::cli {
namespace {

int run(const std::vector<std::string>& argv) {
    if (argv.size() != 1 || (argv[0] != "on" && argv[0] != "off" && argv[0] != "status"))
        return usageError("reminders");
    const ReminderTimerOutcome outcome =
        argv[0] == "status" ? reminderTimerStatus() : switchReminderTimer(argv[0] == "on");
    const bool known = outcome.state == ReminderTimerState::On || outcome.state == ReminderTimerState::Off;
    // Switching on or off ends in that state, or it failed.
    const bool done = argv[0] == "status" ? known
                                          : outcome.state == (argv[0] == "on" ? ReminderTimerState::On
                                                                              : ReminderTimerState::Off);
    (done ? std::cout : std::cerr) << reminderTimerText(outcome) << "\n";
    return done ? kExitOk : kExitFailure;
}

const VerbRegistration registration(
    {"reminders",
     "on|off|status",
     "включить или выключить ежедневные напоминания об окончании срока действия сертификатов (таймер "
     "systemd пользователя) или показать, включены ли они",
     run,
     {},
     "on|off|status",
     {{"on"}, {"off"}, {"status"}}});

}  // namespace
}  // namespace quorvex::cli
