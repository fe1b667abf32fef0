// quorvex-cli journal [--json] [--all] | journal forget MARKER: the enrollments
// this user began on this workstation and where each one stands.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>

#include "SharedOptions.h"
#include "TerminalInteraction.h"
#include "Verb.h"
#include "journal/EnrollmentJournal.h"
#include "token/TokenOperations.h"
#include "wizard/UnsentKeysRemoval.h"

namespace quorvex::cli {
namespace {

using nlohmann::json;

json orNull(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// Every listed field is always present, with absent values as null, so JSON readers see a fixed
// set of keys. A step's failure keys, by contrast, appear only when set.
json toJson(const EnrollmentRecord& r) {
    json steps = json::array();
    for (const auto& s : r.steps) {
        json step = {{"step", stepName(s.step)}, {"time", s.time}};
        if (s.failureText) step["failureText"] = *s.failureText;
        if (s.failureCode) step["failureCode"] = *s.failureCode;
        steps.push_back(std::move(step));
    }
    return {
        {"id", r.id},
        {"marker", orNull(r.marker)},
        {"requestNumber", orNull(r.requestNumber)},
        {"container", orNull(r.container)},
        {"token",
         {{"family", orNull(r.tokenFamily)},
          {"model", orNull(r.tokenModel)},
          {"serial", orNull(r.tokenSerial)}}},
        {"algorithm", orNull(r.algorithm)},
        {"operatorThumbprint", orNull(r.operatorThumbprint)},
        {"certificateThumbprint", orNull(r.certificateThumbprint)},
        {"certificate",
         {{"commonName", orNull(r.certificateCommonName)},
          {"subject", orNull(r.certificateSubject)},
          {"issuer", orNull(r.certificateIssuer)},
          {"serialNumber", orNull(r.certificateSerial)},
          {"notBefore", orNull(r.certificateNotBefore)},
          {"notAfter", orNull(r.certificateNotAfter)}}},
        {"finished", r.finished()},
        {"requestSent", r.requestSent()},
        {"lastStep", r.lastStepText()},
        {"steps", std::move(steps)},
    };
}

// "13.12.2027", in UTC as the certificate states it.
std::string dayText(std::chrono::sys_seconds time) {
    // gmtime_r fills `tm` in UTC. The 32-byte buffer holds the 10-character "dd.mm.yyyy".
    const std::time_t t = static_cast<std::time_t>(time.time_since_epoch().count());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y", &tm);
    return text;
}

// Each line is printed only when its field is present. The validity end is printed only when
// notAfter parses as a journal time.
void printRecord(const EnrollmentRecord& r) {
    std::cout << "Маркер: " << r.marker.value_or("—") << (r.finished() ? " (завершено)" : "") << "\n";
    if (r.requestNumber) std::cout << "  Номер заявки: " << *r.requestNumber << "\n";
    if (r.tokenModel || r.tokenSerial)
        std::cout << "  Ключевой носитель: " << r.tokenModel.value_or("") << " " << r.tokenSerial.value_or("")
                  << "\n";
    if (r.container) std::cout << "  Контейнер: " << *r.container << "\n";
    if (r.operatorThumbprint) std::cout << "  Оператор: " << *r.operatorThumbprint << "\n";
    if (r.certificateThumbprint) std::cout << "  Сертификат: " << *r.certificateThumbprint << "\n";
    if (r.certificateCommonName) std::cout << "  Владелец сертификата: " << *r.certificateCommonName << "\n";
    if (auto end = r.certificateNotAfter ? parseJournalTime(*r.certificateNotAfter) : std::nullopt)
        std::cout << "  Действителен до: " << dayText(*end) << "\n";
    std::cout << "  Последний шаг: " << r.lastStep().time << " " << r.lastStepText() << "\n";
}

// Used by the journal verb without a subcommand; --json and --all come from run.
int list(bool asJson, bool all) {
    // Listing only reads: tidying is the enrollment commands' business.
    EnrollmentJournal journal = EnrollmentJournal::forThisUser();
    auto records = journal.records();
    // The problem is checked after reading, so a partly read journal is not listed as if complete.
    if (auto problem = journal.problem()) {
        // Not "nothing pending": the journal could not be read.
        std::cerr << *problem << "\n";
        return kExitFailure;
    }
    // Records without any step are dropped even with --all; finished ones are dropped unless --all
    // is given.
    std::erase_if(records, [&](const auto& r) { return r.steps.empty() || (!all && r.finished()); });
    // Unfinished first, each group in the order the enrollments began.
    std::stable_partition(records.begin(), records.end(), [](const auto& r) { return !r.finished(); });
    if (asJson) {
        json out = json::array();
        for (const auto& r : records) out.push_back(toJson(r));
        // Indent 2, non-ASCII text left unescaped, and invalid UTF-8 replaced instead of making
        // dump throw. An empty list prints "[]".
        std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
        return kExitOk;
    }
    // The empty-list message goes to standard error, so standard output stays empty.
    if (records.empty()) std::cerr << (all ? "Журнал заявок пуст.\n" : "Незавершенных заявок нет.\n");
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i) std::cout << "\n";
        printRecord(records[i]);
    }
    return kExitOk;
}

int forget(const std::string& marker) {
    EnrollmentJournal journal = EnrollmentJournal::forThisUser();
    // A journal problem is reported first. Otherwise ENOENT means no record has that marker, and
    // any other error shows its code.
    if (const Status forgotten = journal.forget(marker); !forgotten) {
        if (auto problem = journal.problem())
            std::cerr << *problem << "\n";
        else if (forgotten.error() == systemError(ENOENT))
            std::cerr << "Заявка с маркером " << marker << " в журнале не найдена.\n";
        else
            std::cerr << "Журнал заявок не удалось изменить (ошибка " << forgotten.error().value << ").\n";
        return kExitFailure;
    }
    std::cerr << "Заявка удалена из журнала.\n";
    return kExitOk;
}

// Offers to remove, token by token, the key pairs whose request never went out.
int clean(bool yes, bool pinStdin) {
    EnrollmentJournal journal(EnrollmentJournal::defaultDirectory());
    TerminalInteraction ui;
    ui.assumeYes = yes;
    ui.secretsFromStdin = pinStdin;
    ConnectorList connectors;
    loadConnectors(connectors);
    // A failure on any token makes the code a failure whatever the order: Declined then Failed
    // gives failure, and Failed then Declined stays failure. A decline alone gives a cancelled
    // exit.
    int code = kExitOk;
    bool any = false;
    for (const auto& token : enumerateTokens(connectors)) {
        switch (offerUnsentKeysRemoval(ui, connectors, *token, journal)) {
            case KeysRemoval::NothingToRemove:
                break;
            case KeysRemoval::Removed:
                any = true;
                break;
            case KeysRemoval::Declined:
                any = true;
                if (code == kExitOk) code = kExitCancelled;
                break;
            case KeysRemoval::Failed:
                any = true;
                code = kExitFailure;
                break;
        }
    }
    // The connectors are unloaded only after every token has been visited.
    unloadConnectors(connectors);
    // Printed when no token had keys to remove, including when no token is inserted.
    if (!any) std::cerr << "На вставленных ключевых носителях нет ключей неотправленных запросов.\n";
    return code;
}

// A subcommand counts only as the first argument. "forget" takes exactly one non-empty marker, so
// "journal forget" alone is a usage error.
int run(const std::vector<std::string>& argv) {
    const auto usage = [] { return usageError("journal"); };
    if (!argv.empty() && argv[0] == "forget") {
        if (argv.size() != 2 || argv[1].empty()) return usage();
        return forget(argv[1]);
    }
    if (!argv.empty() && argv[0] == "clean") {
        // The clean flags are parsed from the arguments after "clean", so an unknown one is a
        // usage error.
        Arguments args(std::vector<std::string>(argv.begin() + 1, argv.end()));
        const bool yes = args.flag("--yes");
        const bool pinStdin = args.flag("--pin-stdin");
        if (!args.rest().empty()) return usage();
        return clean(yes, pinStdin);
    }
    // Without a subcommand the arguments are the list flags; anything else is a usage error.
    Arguments args(argv);
    const bool asJson = args.flag("--json");
    const bool all = args.flag("--all");
    if (!args.rest().empty()) return usage();
    return list(asJson, all);
}

const VerbRegistration registration(
    {"journal",
     "[--json] [--all] | forget МАРКЕР | clean [--yes] [--pin-stdin]",
     "вывести выпуски, начатые на этом компьютере (сначала незавершённые), с их последним шагом; "
     "«forget» удаляет выпуск из журнала; «clean» удаляет с вставленных токенов ключи запросов, которые не "
     "были отправлены",
     run,
     {jsonOption(),
      {"--all", "", "вместе с завершёнными"},
      {"--yes", "", "clean: удалить без вопроса"},
      {"--pin-stdin", "", "clean: читать ПИН-код из стандартного ввода"}},
     "forget МАРКЕР | clean",
     {{"forget"}, {"clean"}}});

}  // namespace
}  // namespace quorvex::cli
