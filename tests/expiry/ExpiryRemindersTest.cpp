/*
 * Checks when expiry reminders fall due, what they say, and how the record of reminders already
 * given is saved and read back. The UtcZone fixture pins the process time zone to UTC so that day
 * counts and printed dates do not depend on the machine running the tests. The threshold scenarios
 * pass one entry through dueReminders at successive times and call markReminded on each reminder
 * returned. The shared ReminderState is what holds repeats back, so dropping the markReminded call
 * would make the same threshold come due again on the next step.
 */
#include "expiry/ExpiryReminders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace quorvex {
namespace {

// Seconds in a day; every time in these tests is kEnd shifted by whole days or by an hour.
constexpr std::time_t kDay = 86400;
// 2026-12-13 09:00 UTC.
constexpr std::time_t kEnd = 1797152400;

class UtcZone : public testing::Test {
protected:
    // setenv only changes the environment; tzset is what makes the C library's time conversions
    // pick up the new zone, here and again in TearDown.
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        // An unset TZ is kept as nullopt rather than as an empty string, so TearDown can unset it
        // again instead of leaving an empty zone behind.
        saved_ = zone ? std::optional<std::string>(zone) : std::nullopt;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::optional<std::string> saved_;
};

using ReminderThresholds = UtcZone;

// Only notAfter varies between entries; the other fields are fixed values that the reminder texts
// below are checked against.
InventoryEntry ending(std::time_t notAfter) {
    InventoryEntry entry;
    entry.thumbprint = std::string(40, 'A');
    entry.owner = "Петров Петр Петрович";
    entry.notAfter = notAfter;
    entry.token = {"Rutoken ECP", "0169552957"};
    return entry;
}

// The first threshold is the window itself, followed by whichever of the fixed steps 14, 7 and 1
// lie below it: a window of 10 gives 10, 7, 1, and a window of 0 gives only 0.
TEST_F(ReminderThresholds, EachThresholdOnceAsTheDaysGoBy) {
    EXPECT_EQ(reminderThresholds(30), (std::vector<int>{30, 14, 7, 1}));
    EXPECT_EQ(reminderThresholds(10), (std::vector<int>{10, 7, 1}));
    EXPECT_EQ(reminderThresholds(7), (std::vector<int>{7, 1}));
    EXPECT_EQ(reminderThresholds(0), (std::vector<int>{0}));

    struct Step {
        std::time_t now;
        std::optional<int> threshold;  // the reminder given that day, if any
    };
    // Each step is an hour further from the end than whole days, so it falls inside a day rather
    // than on its edge; daysBefore(30) is kEnd minus 2,595,600 seconds.
    const auto daysBefore = [](int days) { return kEnd - days * kDay - 3600; };
    // Run daily, and run twice a day: the second run of a day gives nothing.
    const std::vector<std::vector<Step>> runs = {
        {{daysBefore(31), {}},
         {daysBefore(30), 30},
         {daysBefore(30), {}},
         {daysBefore(25), {}},
         {daysBefore(14), 14},
         {daysBefore(13), {}},
         {daysBefore(7), 7},
         {daysBefore(2), {}},
         {daysBefore(1), 1},
         {daysBefore(0), {}},
         {kEnd, {}},
         {kEnd + kDay, {}}},
        // Away for weeks: one reminder for the lowest threshold reached, not three.
        {{daysBefore(40), {}}, {daysBefore(5), 7}, {daysBefore(3), {}}, {daysBefore(0), 1}},
    };
    // Each run starts from an empty state, so the two scenarios never see each other's reminders.
    for (const auto& steps : runs) {
        ReminderState state;
        const std::vector<InventoryEntry> entries{ending(kEnd)};
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << "days left " << daysLeft(kEnd, step.now));
            const auto due = dueReminders(entries, 30, step.now, state);
            // ASSERT rather than EXPECT, so due[0] is never read from an empty result.
            ASSERT_EQ(due.size(), step.threshold ? 1u : 0u);
            if (!step.threshold) continue;
            EXPECT_EQ(due[0].threshold, *step.threshold);
            // Recording the threshold is what makes the repeated daysBefore(30) step, and every
            // later step above the next threshold, return nothing.
            markReminded(state, due[0], 30);
        }
    }
}

// The state is never marked in this test, so the call at an hour before the end still returns a
// reminder even though one was already returned at 25 days.
TEST_F(ReminderThresholds, TextsNameOwnerDateAndWhatToDo) {
    ReminderState state;
    const std::vector<InventoryEntry> entries{ending(kEnd)};
    auto due = dueReminders(entries, 30, kEnd - 25 * kDay, state);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].summary, "Срок действия сертификата истекает через 25 дн.");
    EXPECT_EQ(due[0].body,
              "Владелец: Петров Петр Петрович.\n"
              "Сертификат действителен до 13.12.2026 (ключевой носитель Rutoken ECP 0169552957).\n"
              "Обратитесь в УЦ «Острелин» за новым маркером доступа: тел. +7 (495) 100-20-30.");
    due = dueReminders(entries, 30, kEnd - 3600, state);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].summary, "Срок действия сертификата истекает сегодня");

    // 60 seconds before the end still reads as 0 days left, the end itself reads as expired, and
    // daysLeft goes negative once the end has passed.
    EXPECT_EQ(validityText(kEnd, kEnd - 25 * kDay),
              "Сертификат действителен до 13.12.2026 (осталось 25 дн.)");
    EXPECT_EQ(validityText(kEnd, kEnd - 60), "Сертификат действителен до 13.12.2026 (осталось 0 дн.)");
    EXPECT_EQ(validityText(kEnd, kEnd), "Срок действия сертификата истек 13.12.2026");
    EXPECT_EQ(daysLeft(kEnd, kEnd + 3 * kDay), -3);
}

// The file sits in a subdirectory that does not exist yet, so save has to create it; the mode bits
// are masked with 0777 to drop the file-type bits before comparing with 0700 and 0600.
TEST(ReminderStateFile, KeptForTheUserAloneAndReadBack) {
    char pattern[] = "/tmp/quorvex-reminders-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path file = std::filesystem::path(pattern) / "quorvex" / "reminders.json";
    ReminderState state;
    state.markReminded("AB", 30);
    state.markReminded("AB", 14);
    ASSERT_TRUE(state.save(file));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(ReminderState::load(file).thresholds(), state.thresholds());
    // A damaged file forgets, it does not stop the reminders.
    { std::ofstream(file) << "{not json"; }
    // Content that does not parse loads as an empty state rather than as a failure.
    EXPECT_TRUE(ReminderState::load(file).thresholds().empty());
    // remove_all clears the whole mkdtemp directory, including the subdirectory that save created.
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace quorvex
