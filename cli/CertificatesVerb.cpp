// quorvex-cli certificates: the certificates on the inserted tokens and those
// the journal recorded as written, with how long each stays valid; the
// monitoring check (--expiring) and the daily reminder (--notify).
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <ctime>
#include <iostream>

#include "JsonText.h"
#include "SharedOptions.h"
#include "Verb.h"
#include "expiry/CertificateInventory.h"
#include "expiry/DesktopNotifications.h"
#include "expiry/ExpiryReminders.h"
#include "token/LibraryLookup.h"

namespace quorvex::cli {
namespace {

// An absent value becomes a default JsonObject, the same value every missing field below gets.
JsonObject orNull(const std::optional<std::string>& text) {
    return text ? JsonObject(*text) : JsonObject();
}

JsonObject timeOrNull(const std::optional<std::time_t>& time) {
    return time ? JsonObject(utcTimestamp(*time)) : JsonObject();
}

// Every field is present in every object, with a default JsonObject where the value is unknown.
// daysLeft and expired both come from notAfter against the same now, so all entries are judged at
// one instant.
void printJson(const std::vector<InventoryEntry>& entries, std::time_t now) {
    std::vector<JsonObject> out;
    for (const auto& e : entries) {
        JsonObject entry;
        entry["thumbprint"] = e.thumbprint;
        // An empty owner is written like a missing one.
        entry["owner"] = e.owner.empty() ? JsonObject() : JsonObject(e.owner);
        entry["issuer"] = orNull(e.issuer);
        entry["serial"] = orNull(e.serial);
        entry["validFrom"] = timeOrNull(e.notBefore);
        entry["validTo"] = timeOrNull(e.notAfter);
        entry["daysLeft"] = e.notAfter ? JsonObject(daysLeft(*e.notAfter, now)) : JsonObject();
        entry["expired"] = e.notAfter ? JsonObject(hasExpired(*e.notAfter, now)) : JsonObject();
        entry["token"] = {
            {"model", e.token.model}, {"serial", e.token.serial}, {"inserted", e.tokenInserted}};
        entry["container"] = orNull(e.container);
        entry["keyPair"] = e.keyPairPresent ? JsonObject(*e.keyPairPresent) : JsonObject();
        entry["seen"] = seenWhere(e);
        out.push_back(std::move(entry));
    }
    std::cout << jsonListing(out);
}

// Being on the token wins over the journal. A certificate known only from the journal is explained
// by whether its token is inserted or not.
std::string_view seenText(const InventoryEntry& e) {
    if (e.onToken && e.inJournal) return "на ключевом носителе и в журнале";
    if (e.onToken) return "на ключевом носителе";
    return e.tokenInserted ? "в журнале; на вставленном ключевом носителе его нет"
                           : "в журнале; ключевой носитель не вставлен";
}

void printEntry(const InventoryEntry& e, std::time_t now) {
    std::cout << (e.owner.empty() ? "Владелец не указан" : e.owner) << "\n";
    if (e.issuer) std::cout << "  Издатель: " << *e.issuer << "\n";
    if (e.serial) std::cout << "  Серийный номер: " << *e.serial << "\n";
    // The date range needs both bounds; the remaining-time line below needs only notAfter.
    if (e.notBefore && e.notAfter) {
        std::cout << "  Действителен с " << localDate(*e.notBefore) << " по " << localDate(*e.notAfter)
                  << "\n";
    }
    if (e.notAfter)
        std::cout << "  " << validityText(*e.notAfter, now) << "\n";
    else
        std::cout << "  Срок действия неизвестен\n";
    std::cout << "  Ключевой носитель: " << e.token.model << " " << e.token.serial << "\n";
    if (e.container) std::cout << "  Контейнер: " << *e.container << "\n";
    // Three states: unknown prints nothing, otherwise yes or no.
    if (e.keyPairPresent)
        std::cout << "  Ключевая пара на носителе: " << (*e.keyPairPresent ? "есть" : "нет") << "\n";
    std::cout << "  Где найден: " << seenText(e) << "\n";
    std::cout << "  Отпечаток: " << e.thumbprint << "\n";
}

// The reminders due now, each shown once: on the desktop, else on standard
// output. A reminder printed where nobody may read it (no terminal: the
// timer's log) is not counted as given, so the next run shows it again.
bool notifyExpiring(const std::vector<InventoryEntry>& entries, int days, std::time_t now) {
    // An empty path means there is no state folder.
    const auto file = reminderStateFile();
    // With no state folder nothing can be remembered: every run reminds.
    if (file.empty())
        std::cerr << "Папка состояния пользователя не найдена: напоминания будут повторяться.\n";
    ReminderState state = ReminderState::load(file);
    const auto due = dueReminders(entries, days, now, state);
    // Nothing due is success, and D-Bus is not contacted.
    if (due.empty()) return true;
    auto desktop = DesktopNotifications::connect();
    if (!desktop) std::cerr << "Сеанс D-Bus не найден: напоминания выводятся на стандартный вывод.\n";
    // Printing counts as given only when standard output is a terminal.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    bool told = false, changed = false;
    for (const auto& reminder : due) {
        bool given = false;
        if (desktop) {
            // The third argument is true when 7 days or fewer remain: 7 days gives true, 8 gives
            // false.
            if (const Status shown =
                    desktop->notify(reminder.summary, reminder.body, reminder.daysLeft <= 7)) {
                given = true;
            } else if (!told) {
                std::cerr << "Уведомление на рабочем столе не показано: " << desktop->failureText() << "\n";
                told = true;
            }
        }
        if (!given) {
            // Flushed at once, so each reminder reaches the log even if a later step fails.
            std::cout << reminder.summary << "\n" << reminder.body << "\n\n" << std::flush;
            given = terminal;
        }
        if (given) {
            // Recorded only for reminders that were given, so those that were not come back on the
            // next run.
            markReminded(state, reminder, days);
            changed = true;
        }
    }
    // Success when nothing changed or there is nowhere to save; a failed save makes the run fail.
    if (!changed || file.empty()) return true;
    if (const Status saved = state.save(file); !saved) {
        std::cerr << "Не удалось сохранить, о каких сертификатах уже напомнено (" << file.string()
                  << "): " << std::strerror(static_cast<int>(saved.error().value)) << "\n";
        return false;
    }
    return true;
}

// DAYS of --expiring and --notify: a whole number of days, 0 to 3650.
std::optional<int> daysValue(const std::optional<std::string>& text) {
    // Absent text gives nullopt, just as invalid text does, so run also checks the text to tell
    // the two apart.
    if (!text) return std::nullopt;
    int days = -1;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), days);
    // from_chars must consume the whole text: "30x" fails the end check. "-5" parses but is below
    // 0, and "3651" is above 3650.
    if (error != std::errc() || end != text->data() + text->size() || days < 0 || days > 3650)
        return std::nullopt;
    return days;
}

int run(const std::vector<std::string>& argv) {
    Arguments args(argv);
    const bool json = args.flag("--json");
    const auto token = args.option("--token");
    const auto expiringText = args.option("--expiring");
    const auto notifyText = args.option("--notify");
    const auto expiring = daysValue(expiringText);
    const auto notify = daysValue(notifyText);
    // Leftover arguments, an invalid day count and an empty --token value are all usage errors.
    if (!args.rest().empty() || (expiringText && !expiring) || (notifyText && !notify) ||
        (token && token->empty()))
        return usageError("certificates");

    ConnectorList connectors;
    std::vector<LibraryLoad> loads;
    // No token library is no failure here: the journal still knows what was written.
    static_cast<void>(loadConnectors(connectors, loads));
    EnrollmentJournal journal = EnrollmentJournal::forThisUser();
    Inventory inventory = readInventory(connectors, journal.records());
    // Connectors are unloaded as soon as the inventory is read, before any output.
    unloadConnectors(connectors);
    // A journal that cannot be read makes the listing incomplete: say why.
    bool failed = false;
    // A journal problem is printed and makes the run fail, but the listing still goes on.
    if (auto problem = journal.problemToSay()) {
        std::cerr << *problem << "\n";
        failed = true;
    }

    const std::time_t now = std::time(nullptr);
    for (const auto& unread : inventory.unread) {
        // --token also limits which unread tokens are reported.
        if (token && !tokenMatches(unread.token, *token)) continue;
        std::cerr << unreadTokenText(unread) << "\n";
        failed = true;
    }
    auto& entries = inventory.entries;
    if (token) std::erase_if(entries, [&](const auto& e) { return !tokenMatches(e.token, *token); });

    // --notify returns here, before the --expiring filter and the printing. It fails if saving
    // failed or anything before it failed.
    if (notify) return notifyExpiring(entries, *notify, now) && !failed ? kExitOk : kExitFailure;
    if (expiring) std::erase_if(entries, [&](const auto& e) { return !endsWithin(e, *expiring, now); });

    if (json) {
        printJson(entries, now);
    } else {
        // The empty message goes to standard error, so standard output stays empty; the JSON path
        // still prints a listing.
        if (entries.empty())
            std::cerr << (expiring ? "Сертификатов, срок действия которых истекает в ближайшие " +
                                         std::to_string(*expiring) + " дн., нет.\n"
                                   : std::string("Сертификатов нет.\n"));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // A blank line between entries, none before the first.
            if (i) std::cout << "\n";
            printEntry(entries[i], now);
        }
    }
    // A read failure outweighs the expiring result: both give exit code 1.
    if (failed) return kExitFailure;
    // For monitoring: 1 when something needs renewing.
    return expiring && !entries.empty() ? kExitFailure : kExitOk;
}

const VerbRegistration registration(
    {"certificates",
     "[--token НОСИТЕЛЬ] [--json] [--expiring ДНЕЙ | --notify ДНЕЙ]",
     "вывести сертификаты на вставленных ключевых носителях и записанные мастером (из журнала) со сроком "
     "действия; --expiring — только истекающие (код 1, если такие есть), --notify — напомнить о них",
     run,
     {{"--token", "НОСИТЕЛЬ", "только сертификаты носителя с этим серийным номером (или моделью и номером)"},
      jsonOption(),
      {"--expiring", "ДНЕЙ",
       "только сертификаты, срок действия которых истекает в ближайшие ДНЕЙ дней или истек; код выхода 1, "
       "если такие есть, 0, если нет",
       false, "--notify"},
      {"--notify", "ДНЕЙ",
       "уведомление на рабочем столе о каждом сертификате, срок которого истекает в ближайшие ДНЕЙ дней "
       "(один раз на порог: ДНЕЙ, 14, 7 и 1 день); без сеанса D-Bus — на стандартный вывод",
       false, "--json"}}});

}  // namespace
}  // namespace quorvex::cli
