#pragma once
#include <string>
#include <string_view>

namespace quorvex {

// The systemd user timer that runs the daily reminder; the package installs
// it disabled.
inline constexpr std::string_view kReminderTimerUnit = "quorvex-reminders.timer";

enum class ReminderTimerState {
    On,
    Off,
    NoUserManager,  // no systemd user manager runs for this session
    NotInstalled,   // the manager does not know the timer
    Failed,         // systemctl refused; `detail` says why
};

struct ReminderTimerOutcome {
    ReminderTimerState state = ReminderTimerState::Failed;
    std::string detail;  // systemctl's own words when it failed
};

// Asks the user manager through `systemctl --user` (found on PATH).
ReminderTimerOutcome reminderTimerStatus();
// Enables and starts, or disables and stops, the timer; the state afterwards.
ReminderTimerOutcome switchReminderTimer(bool on);

// The outcome as one Russian sentence.
std::string reminderTimerText(const ReminderTimerOutcome& outcome);

}  // namespace quorvex
