#pragma once
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/Result.h"
#include "expiry/CertificateInventory.h"

namespace quorvex {

// The days before the end at which a holder is reminded: `days` itself,
// then 14, 7 and 1, those not above `days`, the largest first.
std::vector<int> reminderThresholds(int days);

// Which thresholds each certificate (by thumbprint) has been reminded of.
// Kept in the user's state folder, readable by the user alone.
class ReminderState {
public:
    // An absent or unreadable file is an empty state: the worst outcome is
    // one reminder too many.
    static ReminderState load(const std::filesystem::path& file);
    // Creates the folder (0700) when missing and replaces the file (0600)
    // whole; the system's error when it cannot.
    [[nodiscard]] Status save(const std::filesystem::path& file) const;

    bool reminded(const std::string& thumbprint, int threshold) const;
    void markReminded(const std::string& thumbprint, int threshold);
    const std::map<std::string, std::set<int>>& thresholds() const { return sent_; }

private:
    std::map<std::string, std::set<int>> sent_;
};

// $XDG_STATE_HOME/quorvex/reminders.json (the journal's folder); empty without a home folder.
std::filesystem::path reminderStateFile();

// One reminder to give now.
struct DueReminder {
    const InventoryEntry* entry = nullptr;
    int threshold = 0;  // the threshold reached; all above it count as reminded with it
    int daysLeft = 0;
    std::string summary;
    std::string body;
};

// The certificates not yet ended that end within `days` days and have not
// been reminded of the threshold they have reached. Someone who missed a
// threshold gets one reminder for the lowest one reached, not one per
// threshold passed.
std::vector<DueReminder> dueReminders(const std::vector<InventoryEntry>& entries, int days, std::time_t now,
                                      const ReminderState& state);

// Records the reminder given: its threshold and every larger one.
void markReminded(ReminderState& state, const DueReminder& reminder, int days);

}  // namespace quorvex
