/*
 * Decides which certificate-expiry reminders are due and remembers which have been given.
 * dueReminders walks the inventory entries, maps each certificate's days left to the lowest
 * threshold it has reached, and skips those the ReminderState already holds. The caller shows each
 * DueReminder, records it through markReminded, then writes the state back with save. The state
 * maps each thumbprint to its thresholds and is stored as a JSON object of integer arrays in
 * reminderStateFile().
 */
#include "expiry/ExpiryReminders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/CaContacts.h"
#include "crypto/AtomicFile.h"

namespace quorvex {

// Example: days 30 gives {30, 14, 7, 1}; days 10 gives {10, 7, 1}; days 14 gives {14, 7, 1}, since
// 14 is not below itself. The result is never empty, which dueReminders relies on when it reads
// front().
std::vector<int> reminderThresholds(int days) {
    std::vector<int> thresholds{days};
    for (int t : {14, 7, 1})
        if (t < days) thresholds.push_back(t);
    return thresholds;
}

ReminderState ReminderState::load(const std::filesystem::path& file) {
    ReminderState state;
    std::ifstream in(file, std::ios::binary);
    if (!in) return state;
    std::ostringstream text;
    text << in.rdbuf();
    // Parsing without exceptions: malformed text yields a discarded value, which is not an object,
    // so the state stays empty.
    const auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_object()) return state;
    for (const auto& [thumbprint, thresholds] : json.items()) {
        if (!thresholds.is_array()) continue;
        for (const auto& t : thresholds)
            if (t.is_number_integer()) state.sent_[thumbprint].insert(t.get<int>());
    }
    return state;
}

Status ReminderState::save(const std::filesystem::path& file) const {
    std::error_code error;
    const auto folder = file.parent_path();
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error) return systemError(error.value());
        // Only the last folder gets 0700; parents made on the way keep the default mode, and a
        // folder that already exists is left as it is.
        if (::chmod(folder.c_str(), 0700) != 0) return systemError(errno);
    }
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [thumbprint, thresholds] : sent_) json[thumbprint] = thresholds;
    return writeFileAtomically(file, json.dump() + "\n", 0600);
}

bool ReminderState::reminded(const std::string& thumbprint, int threshold) const {
    auto it = sent_.find(thumbprint);
    return it != sent_.end() && it->second.count(threshold);
}

void ReminderState::markReminded(const std::string& thumbprint, int threshold) {
    sent_[thumbprint].insert(threshold);
}

std::filesystem::path reminderStateFile() {
    // No home folder: no file, rather than one relative to wherever the timer runs.
    const auto folder = EnrollmentJournal::defaultDirectory();
    return folder.empty() ? folder : folder / "reminders.json";
}

namespace {

std::string summaryText(int days) {
    if (days == 0) return "Срок действия сертификата истекает сегодня";
    return "Срок действия сертификата истекает через " + std::to_string(days) + " дн.";
}

std::string bodyText(const InventoryEntry& entry, std::time_t notAfter) {
    std::string body = "Владелец: " + (entry.owner.empty() ? std::string("не указан") : entry.owner) + ".\n";
    body += "Сертификат действителен до " + localDate(notAfter);
    if (!entry.token.serial.empty())
        body += " (ключевой носитель " + entry.token.model + " " + entry.token.serial + ")";
    body +=
        ".\nОбратитесь в УЦ «Острелин» за новым маркером доступа: тел. " + std::string(kCaTelephone) + ".";
    return body;
}

}  // namespace

std::vector<DueReminder> dueReminders(const std::vector<InventoryEntry>& entries, int days, std::time_t now,
                                      const ReminderState& state) {
    const std::vector<int> thresholds = reminderThresholds(days);
    std::vector<DueReminder> due;
    for (const auto& entry : entries) {
        // Certificates with no end date, or already ended, get nothing. The pointer stored in each
        // DueReminder refers into `entries`, which must outlive the result.
        if (!entry.notAfter || hasExpired(*entry.notAfter, now)) continue;
        const int left = daysLeft(*entry.notAfter, now);
        if (left > days) continue;
        // The lowest threshold reached: thresholds run from the largest down.
        int reached = thresholds.front();
        for (int t : thresholds)
            if (left <= t) reached = t;
        if (state.reminded(entry.thumbprint, reached)) continue;
        due.push_back({&entry, reached, left, summaryText(left), bodyText(entry, *entry.notAfter)});
    }
    return due;
}

void markReminded(ReminderState& state, const DueReminder& reminder, int days) {
    // Marking every larger threshold too keeps an earlier one from coming due again: after a
    // reminder at 14 with days 30, both 30 and 14 are recorded, so the next reminder comes only at
    // 7.
    for (int t : reminderThresholds(days))
        if (t >= reminder.threshold) state.markReminded(reminder.entry->thumbprint, t);
}

}  // namespace quorvex
