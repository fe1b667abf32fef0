/*
 * Keeps an append-only JSON Lines journal of enrollment steps in a per-user folder, and folds it
 * back into one record per enrollment id. Appends take a shared flock on a separate lock file,
 * then write one whole line with O_APPEND and fsync. Rewrites (forget and compact) take the lock
 * exclusively, read the file again and replace it whole. EnrollmentRecord derives its finished,
 * send and key states from the order of its steps. Folder failures are kept once as a Russian
 * problem text shared by copies of the journal, and each call also returns them as a Status.
 */
#include "journal/EnrollmentJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "common/FileDescriptor.h"
#include "common/Hex.h"
#include "common/InputBudgets.h"
#include "crypto/RandomBytes.h"
#include "journal/JournalLine.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// All three files live in the journal folder. Locks are taken on the lock file, not on the
// journal, so a rewrite that replaces the journal file still runs under the same lock.
constexpr std::string_view kJournalFile = "enrollments.jsonl";
constexpr std::string_view kLockFile = "enrollments.lock";
constexpr std::string_view kCompactedFile = "enrollments.compacted";
constexpr std::string_view kNoHomeText =
    "Журнал заявок не ведется: домашняя папка не задана (не заданы переменные HOME и XDG_STATE_HOME).";

struct StepNames {
    EnrollmentStep step;
    std::string_view name;
    std::string_view text;
};

// append writes these names and stepFromName reads them back, so renaming one turns older lines
// into unknown steps that fold skips. Sending and SendOutcomeUnknown share a display text.
constexpr std::array kSteps = {
    StepNames{EnrollmentStep::DescriptionFetched, "description-fetched", "Данные заявки получены"},
    StepNames{EnrollmentStep::KeysGenerating, "keys-generating", "Создание ключей не завершено"},
    StepNames{EnrollmentStep::KeysMade, "keys-made", "Ключи созданы"},
    StepNames{EnrollmentStep::KeysRemoved, "keys-removed", "Ключи удалены с ключевого носителя"},
    StepNames{EnrollmentStep::Sending, "sending", "Отправка не подтверждена"},
    StepNames{EnrollmentStep::RequestSent, "request-sent", "Запрос передан в систему заявок"},
    StepNames{EnrollmentStep::SendRefused, "send-refused", "Запрос отклонен системой заявок"},
    StepNames{EnrollmentStep::SendOutcomeUnknown, "send-outcome-unknown", "Отправка не подтверждена"},
    StepNames{EnrollmentStep::Issued, "issued", "Сертификат выпущен"},
    StepNames{EnrollmentStep::CertificateFormConfirmed, "certificate-form-confirmed",
              "Бланк сертификата подписан"},
    StepNames{EnrollmentStep::CertificateWritten, "certificate-written", "Сертификат записан"},
    StepNames{EnrollmentStep::Retiring, "retiring", "Погашение маркера не подтверждено"},
    StepNames{EnrollmentStep::MarkerRetired, "marker-retired", "Маркер погашен"},
    StepNames{EnrollmentStep::Failed, "failed", "Не завершено"},
};

// The facts by their names on disk.
constexpr std::array kFactFields = {
    std::pair{"marker", &EnrollmentFacts::marker},
    std::pair{"requestNumber", &EnrollmentFacts::requestNumber},
    std::pair{"container", &EnrollmentFacts::container},
    std::pair{"tokenFamily", &EnrollmentFacts::tokenFamily},
    std::pair{"tokenModel", &EnrollmentFacts::tokenModel},
    std::pair{"tokenSerial", &EnrollmentFacts::tokenSerial},
    std::pair{"algorithm", &EnrollmentFacts::algorithm},
    std::pair{"operatorThumbprint", &EnrollmentFacts::operatorThumbprint},
    std::pair{"certificateThumbprint", &EnrollmentFacts::certificateThumbprint},
    std::pair{"certificateCommonName", &EnrollmentFacts::certificateCommonName},
    std::pair{"certificateSubject", &EnrollmentFacts::certificateSubject},
    std::pair{"certificateIssuer", &EnrollmentFacts::certificateIssuer},
    std::pair{"certificateIssuerCommonName", &EnrollmentFacts::certificateIssuerCommonName},
    std::pair{"certificateSerial", &EnrollmentFacts::certificateSerial},
    std::pair{"certificateNotBefore", &EnrollmentFacts::certificateNotBefore},
    std::pair{"certificateNotAfter", &EnrollmentFacts::certificateNotAfter},
};

// One line of the journal as read: its text, kept as it was for rewrites,
// and its members when it is a JSON object.
struct Line {
    // text views into the file contents the caller read, so a Line must not outlive that string.
    std::string_view text;
    std::string id;  // the enrollment it belongs to; empty for a line that names none
    std::optional<std::vector<JournalMember>> members;
};

// A final line without a newline is still taken, and blank or whitespace-only lines are dropped. A
// line that is over budget or does not parse keeps members empty. fold then ignores it, while
// rewrites copy it unchanged.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        Line line;
        line.text = text.substr(start, end - start);
        start = end + 1;
        if (line.text.find_first_not_of(" \t\r") == std::string_view::npos)
            continue;  // blank: nothing to keep
        // A line past its budget was not written by this program: kept for rewrites, never parsed.
        if (static_cast<std::int64_t>(line.text.size()) <= inputBudget(BudgetedInput::JournalLine).maxBytes)
            line.members = parseJournalLine(line.text);
        // When several id members carry text, the last one wins; a non-text id leaves the line
        // without an id.
        if (line.members)
            for (const auto& member : *line.members)
                if (member.name == "id" && member.text) line.id = *member.text;
        lines.push_back(std::move(line));
    }
    return lines;
}

using FactField = std::optional<std::string> EnrollmentFacts::*;

// The map is built once, on the first call, by a function-local static. An unknown name gives a
// null member pointer, which callers test before use.
FactField factField(std::string_view name) {
    static const std::unordered_map<std::string_view, FactField> byName = [] {
        std::unordered_map<std::string_view, FactField> map;
        for (auto [fieldName, field] : kFactFields) map.emplace(fieldName, field);
        return map;
    }();
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

// The enrollments the lines of known steps make, in the order each began.
std::vector<EnrollmentRecord> fold(const std::vector<Line>& lines) {
    // index maps an id to its position in records, so records keep the order in which each id
    // first appeared.
    std::vector<EnrollmentRecord> records;
    std::unordered_map<std::string_view, std::size_t> index;
    for (const auto& line : lines) {
        if (!line.members || line.id.empty()) continue;
        const std::string* time = nullptr;
        std::optional<EnrollmentStep> step;
        for (const auto& member : *line.members) {
            if (!member.text) continue;
            if (member.name == "time") time = &*member.text;
            if (member.name == "step") step = stepFromName(*member.text);
        }
        // A step this version does not know stays in the file, out of the records.
        if (!time || !step) continue;
        // emplace leaves an existing entry alone, so only an id's first usable line adds a record.
        // The key views line.id, which lives as long as lines.
        auto [it, added] = index.emplace(line.id, records.size());
        if (added) records.emplace_back().id = line.id;
        EnrollmentRecord& record = records[it->second];
        EnrollmentStepEntry entry{*step, *time, std::nullopt, std::nullopt};
        // Facts are overwritten in file order, so the latest line's value wins, and a fact missing
        // from later lines keeps its earlier value. failureText and failureCode belong to this
        // step only.
        for (const auto& member : *line.members) {
            if (member.name == "failureText") {
                entry.failureText = member.text;
            } else if (member.name == "failureCode") {
                entry.failureCode = member.number;
            } else if (member.text) {
                if (FactField field = factField(member.name)) record.*field = *member.text;
            }
        }
        record.steps.push_back(std::move(entry));
    }
    return records;
}

// The line without its marker (every copy of it); nothing when it has none.
std::optional<std::string> withoutMarker(const Line& line) {
    // spanned turns false as soon as any marker member has no source span, for example when the
    // general parser read the line.
    if (!line.members) return std::nullopt;
    std::vector<const JournalMember*> markers;
    bool spanned = true;
    for (const auto& member : *line.members) {
        if (member.name != "marker") continue;
        markers.push_back(&member);
        spanned = spanned && member.end > member.begin;
    }
    if (markers.empty()) return std::nullopt;
    if (spanned) {
        // From the last to the first, so the earlier spans stay where they were.
        std::string text(line.text);
        for (auto it = markers.rbegin(); it != markers.rend(); ++it) text = withoutMember(text, **it);
        return text;
    }
    // Read by the general parser: no spans to cut, so the line is written anew.
    json object = json::parse(line.text.begin(), line.text.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    object.erase("marker");
    // The rewritten line replaces invalid UTF-8 as append does. Its members come out in nlohmann's
    // sorted key order, not in their original order.
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reports the error against the journal file's path, whatever call failed.
FolderRefusal systemRefusal(const PrivateFolder& folder, int error) {
    return FolderRefusal{FolderRefusal::Reason::System, folder.path() / std::string(kJournalFile), error};
}

// The status for a journal already found unusable.
Status problemStatus(const std::optional<std::string>& problem) {
    // Tells only whether a problem is recorded: any recorded problem maps to EPERM. The precise
    // error was already returned by the call that recorded it.
    if (!problem) return {};
    return systemError(EPERM);
}

// The journal's lock file held shared (appends) or exclusive (rewrites).
class JournalLock {
public:
    // operation is LOCK_SH or LOCK_EX. flock blocks until the lock is granted and is retried when
    // a signal interrupts it. Any failure is kept as a refusal naming the lock file.
    JournalLock(const PrivateFolder& folder, int operation) {
        auto opened = folder.openFile(kLockFile, O_RDWR | O_CREAT, 0600);
        if (auto* refusal = std::get_if<FolderRefusal>(&opened)) {
            refusal_ = *refusal;
            return;
        }
        fd_ = std::move(std::get<FileDescriptor>(opened));
        int rc;
        do rc = ::flock(fd_.get(), operation);
        while (rc != 0 && errno == EINTR);
        if (rc != 0)
            refusal_ =
                FolderRefusal{FolderRefusal::Reason::System, folder.path() / std::string(kLockFile), errno};
    }
    // Why it is not held; nothing when it is. Released with the descriptor.
    const FolderRefusal* refusal() const { return refusal_ ? &*refusal_ : nullptr; }

private:
    // Closing this descriptor, when the lock goes out of scope, releases the flock.
    FileDescriptor fd_;
    std::optional<FolderRefusal> refusal_;
};

}  // namespace

// Linear scans of the fixed table. An enum value missing from it is named and shown as failed,
// while an unknown name gives nothing.
std::string_view stepName(EnrollmentStep step) {
    for (const auto& s : kSteps)
        if (s.step == step) return s.name;
    return "failed";
}

std::string_view stepText(EnrollmentStep step) {
    for (const auto& s : kSteps)
        if (s.step == step) return s.text;
    return "Не завершено";
}

std::optional<EnrollmentStep> stepFromName(std::string_view name) {
    for (const auto& s : kSteps)
        if (s.name == name) return s.step;
    return std::nullopt;
}

std::string journalTime(std::chrono::system_clock::time_point time) {
    return journalTime(std::chrono::time_point_cast<std::chrono::seconds>(time));
}

// gmtime_r breaks the time down as UTC. The result has the form YYYY-MM-DDThh:mm:ssZ, which fits
// the buffer for four-digit years.
std::string journalTime(std::chrono::sys_seconds time) {
    const std::time_t t = static_cast<std::time_t>(time.time_since_epoch().count());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// In seconds rather than the system clock's nanoseconds, so that no year a
// certificate or an edited file names overflows the arithmetic.
std::optional<std::chrono::sys_seconds> parseJournalTime(std::string_view text) {
    // strptime needs a NUL-terminated string, hence the copy. Any text left after the Z makes the
    // parse fail, and timegm reads the fields as UTC.
    const std::string copy(text);
    std::tm tm{};
    const char* end = ::strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    if (!end || *end) return std::nullopt;
    return std::chrono::sys_seconds(std::chrono::seconds(::timegm(&tm)));
}

bool EnrollmentRecord::finished() const {
    // A written certificate with a live marker is not finished: the marker
    // is retired again by the next run. One whose marker is no longer known
    // (compacted by an older version) has nothing left to retire.
    if (certificateWritten() && !marker) return true;
    // Otherwise only a MarkerRetired step finishes a record.
    return std::any_of(steps.begin(), steps.end(),
                       [](const auto& s) { return s.step == EnrollmentStep::MarkerRetired; });
}

bool EnrollmentRecord::certificateWritten() const {
    return std::any_of(steps.begin(), steps.end(),
                       [](const auto& s) { return s.step == EnrollmentStep::CertificateWritten; });
}

// Walks the steps in order, resetting at every new key pair. Example: Sending, SendOutcomeUnknown,
// KeysMade, Sending, SendRefused gives Refused, because the reset clears the earlier maybe. Two
// Sending steps with nothing between them mark the first as unconfirmed.
SendState EnrollmentRecord::sendState() const {
    bool sent = false, maybe = false, refused = false, pending = false;
    for (const auto& s : steps) {
        switch (s.step) {
            case EnrollmentStep::KeysGenerating:
            case EnrollmentStep::KeysMade:  // a new key pair: its own request
                sent = maybe = refused = pending = false;
                break;
            case EnrollmentStep::Sending:
                maybe = maybe || pending;  // an earlier send never learned its outcome
                pending = true;
                break;
            case EnrollmentStep::RequestSent:
                sent = true;
                pending = false;
                break;
            case EnrollmentStep::SendRefused:
                refused = true;
                pending = false;
                break;
            case EnrollmentStep::SendOutcomeUnknown:
                maybe = true;
                pending = false;
                break;
            default:
                break;
        }
    }
    // A refusal of a later try cannot undo a send that may have reached the CA.
    if (sent) return SendState::Sent;
    // A Sending step with no outcome after it still counts as Unconfirmed, as does any earlier
    // unknown outcome since the last key pair.
    if (maybe || pending) return SendState::Unconfirmed;
    return refused ? SendState::Refused : SendState::NotSent;
}

// Unconfirmed counts as sent, so a request that may have reached the CA is treated as awaiting a
// certificate.
bool EnrollmentRecord::requestSent() const {
    const SendState state = sendState();
    return state == SendState::Sent || state == SendState::Unconfirmed;
}

// Needs the container and token serial to find the keys. Keys count from the last KeysGenerating
// or KeysMade that no KeysRemoved follows. They count only while the send since that key pair is
// NotSent or Refused.
bool EnrollmentRecord::holdsUnsentKeys() const {
    if (!container || !tokenSerial || finished()) return false;
    bool keys = false;
    for (const auto& s : steps) {
        if (s.step == EnrollmentStep::KeysGenerating || s.step == EnrollmentStep::KeysMade) keys = true;
        if (s.step == EnrollmentStep::KeysRemoved) keys = false;
    }
    const SendState state = sendState();
    return keys && (state == SendState::NotSent || state == SendState::Refused);
}

std::string EnrollmentRecord::lastStepText() const {
    if (steps.empty()) return {};
    const auto& last = lastStep();
    std::string text(stepText(last.step));
    // Only a Failed step adds its failure text after a colon; other steps show their table text
    // alone.
    if (last.step == EnrollmentStep::Failed && last.failureText) text += ": " + *last.failureText;
    return text;
}

// Held through a shared_ptr, so copies of a journal share one problem and one said flag; the mutex
// guards both.
struct EnrollmentJournal::Shared {
    std::mutex mutex;
    std::optional<std::string> problem;
    bool said = false;
};

// With a single path, the root and the directory are the same.
EnrollmentJournal::EnrollmentJournal(std::filesystem::path directory)
    : root_(directory), directory_(std::move(directory)), shared_(std::make_shared<Shared>()) {}

EnrollmentJournal::EnrollmentJournal(std::filesystem::path root, std::filesystem::path directory)
    : root_(std::move(root)), directory_(std::move(directory)), shared_(std::make_shared<Shared>()) {}

namespace {

// root is the base the folder is opened under; directory is the journal folder inside it.
struct UserLocation {
    fs::path root, directory;
};

// Only an absolute path counts, as the base directory rules say.
std::optional<UserLocation> userLocation() {
    // XDG_STATE_HOME wins over HOME. An unset, empty or relative value is ignored, and the next
    // variable is tried.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return UserLocation{state, fs::path(state) / "quorvex"};
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return UserLocation{home, fs::path(home) / ".local" / "state" / "quorvex"};
    return std::nullopt;
}

}  // namespace

EnrollmentJournal EnrollmentJournal::forThisUser() {
    if (auto location = userLocation()) return EnrollmentJournal(location->root, location->directory);
    // Without a location the journal gets an empty directory, and openFolder then records
    // kNoHomeText as its problem.
    return EnrollmentJournal(fs::path(), fs::path());
}

// An empty path when neither variable gives an absolute directory.
fs::path EnrollmentJournal::defaultDirectory() {
    auto location = userLocation();
    return location ? location->directory : fs::path();
}

// Returns a copy taken under the mutex, because other copies of the journal may record a problem
// at the same time.
std::optional<std::string> EnrollmentJournal::problem() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->problem;
}

// Hands the problem out only once across all copies sharing it, so it is shown a single time.
std::optional<std::string> EnrollmentJournal::problemToSay() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->problem || shared_->said) return std::nullopt;
    shared_->said = true;
    return shared_->problem;
}

// Keeps only the first problem text. Each refusal still maps to its own error: the system errno,
// ELOOP for a symlink, and EPERM for any other reason.
Status EnrollmentJournal::refused(const FolderRefusal& refusal) const {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->problem) shared_->problem = "Журнал заявок недоступен. " + folderRefusalText(refusal);
    }
    if (refusal.reason == FolderRefusal::Reason::System) return systemError(refusal.error);
    if (refusal.reason == FolderRefusal::Reason::Symlink) return systemError(ELOOP);
    return systemError(EPERM);
}

// create=false is for readers. A missing folder (ENOENT) then gives nothing without recording a
// problem, so callers treat it as an empty journal.
std::optional<PrivateFolder> EnrollmentJournal::openFolder(bool create) const {
    if (directory_.empty()) {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->problem) shared_->problem = std::string(kNoHomeText);
        return std::nullopt;
    }
    auto opened = PrivateFolder::open(root_, directory_, create);
    if (auto* refusal = std::get_if<FolderRefusal>(&opened)) {
        // No folder yet is an empty journal, not a broken one.
        if (!(refusal->reason == FolderRefusal::Reason::System && refusal->error == ENOENT && !create))
            static_cast<void>(refused(*refusal));
        return std::nullopt;
    }
    return std::move(std::get<PrivateFolder>(opened));
}

// A missing journal file reads as empty text. Any other refusal records a problem and gives
// nothing.
std::optional<std::string> EnrollmentJournal::readText(const PrivateFolder& folder) const {
    auto text = folder.readFile(kJournalFile);
    if (auto* refusal = std::get_if<FolderRefusal>(&text)) {
        if (refusal->reason == FolderRefusal::Reason::System && refusal->error == ENOENT)
            return std::string();
        static_cast<void>(refused(*refusal));
        return std::nullopt;
    }
    return std::move(std::get<std::string>(text));
}

// Eight random bytes give 16 lowercase hex digits.
std::string EnrollmentJournal::newId() {
    if (auto bytes = randomBytes(8)) return hexEncode(*bytes, HexCase::Lower);
    // Without random bytes the time and the process still make it unique here.
    return std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-" +
           std::to_string(::getpid());
}

// Appends hold the lock shared so they can run together, while an exclusive rewrite keeps them
// out. Each O_APPEND write is placed at the file's end.
Status EnrollmentJournal::append(const std::string& id, const JournalEvent& event) {
    auto folder = openFolder(true);
    if (!folder) return problemStatus(problem());
    JournalLock lock(*folder, LOCK_SH);
    if (auto* refusal = lock.refusal()) return refused(*refusal);

    json line = json::object();
    line["id"] = id;
    line["time"] = journalTime(std::chrono::system_clock::now());
    line["step"] = std::string(stepName(event.step));
    // Only facts the event carries are written. fold keeps earlier values for the rest.
    for (auto [name, field] : kFactFields)
        if (event.*field) line[std::string(name)] = *(event.*field);
    if (event.failureText) line["failureText"] = *event.failureText;
    // failureCode is written as a JSON number, which fold reads back through member.number.
    if (event.failureCode) line["failureCode"] = *event.failureCode;
    // Invalid UTF-8 (a server's text) is replaced rather than refused.
    std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";

    auto opened = folder->openFile(kJournalFile, O_RDWR | O_APPEND | O_CREAT, 0600);
    if (auto* refusal = std::get_if<FolderRefusal>(&opened)) return refused(*refusal);
    const FileDescriptor& fd = std::get<FileDescriptor>(opened);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return refused(systemRefusal(*folder, errno));
    // The folder's sync is called only when the file is empty, that is, just created or holding
    // nothing yet.
    if (info.st_size == 0) {
        folder->sync();
    } else {
        // A crash may have torn the last line: start on a line of our own.
        char last = '\n';
        // If the one-byte read fails, last stays '\n' and no separator is added.
        if (::pread(fd.get(), &last, 1, info.st_size - 1) == 1 && last != '\n')
            text.insert(text.begin(), '\n');
    }
    if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0) return refused(systemRefusal(*folder, errno));
    return {};
}

// Any failure to open or read gives an empty list; problem() tells a failure apart from an empty
// journal.
std::vector<EnrollmentRecord> EnrollmentJournal::records() const {
    auto folder = openFolder(false);
    if (!folder) return {};
    auto text = readText(*folder);
    if (!text) return {};
    return fold(splitLines(*text));
}

// Each match overwrites found, so the record whose id appeared last in the file wins.
std::optional<EnrollmentRecord> EnrollmentJournal::unfinishedFor(std::string_view marker) const {
    std::optional<EnrollmentRecord> found;
    for (auto& record : records())
        if (!record.finished() && record.marker && *record.marker == marker) found = std::move(record);
    return found;  // the latest when there are several
}

// Takes unfinished records for this token that still have a marker and whose request was sent, may
// have been sent, or whose certificate is already written.
std::vector<EnrollmentRecord> EnrollmentJournal::awaitingCertificate(std::string_view tokenSerial) const {
    std::vector<EnrollmentRecord> found;
    for (auto& record : records())
        if (!record.finished() && (record.requestSent() || record.certificateWritten()) && record.marker &&
            record.tokenSerial && *record.tokenSerial == tokenSerial)
            found.push_back(std::move(record));
    return found;
}

// holdsUnsentKeys returns false without a tokenSerial, so only records that have one reach the
// comparison.
std::vector<EnrollmentRecord> EnrollmentJournal::unsentKeyPairs(std::string_view tokenSerial) const {
    std::vector<EnrollmentRecord> found;
    for (auto& record : records())
        if (record.holdsUnsentKeys() && *record.tokenSerial == tokenSerial)
            found.push_back(std::move(record));
    return found;
}

// Matches by id or by marker and removes every line of each matching id, including lines with
// unknown steps. Lines without an id are kept. Gives ENOENT when nothing matches or there is no
// journal folder.
Status EnrollmentJournal::forget(std::string_view markerOrId) {
    auto folder = openFolder(false);
    if (!folder) {
        if (auto trouble = problem()) return problemStatus(trouble);
        return systemError(ENOENT);  // no journal: nothing to forget
    }
    JournalLock lock(*folder, LOCK_EX);
    if (auto* refusal = lock.refusal()) return refused(*refusal);
    auto text = readText(*folder);
    if (!text) return problemStatus(problem());
    const auto lines = splitLines(*text);
    std::unordered_set<std::string> ids;
    for (const auto& record : fold(lines))
        if (record.id == markerOrId || (record.marker && *record.marker == markerOrId)) ids.insert(record.id);
    if (ids.empty()) return systemError(ENOENT);
    std::string kept;
    kept.reserve(text->size());
    for (const auto& line : lines) {
        if (ids.count(line.id)) continue;
        kept.append(line.text);
        // Every kept line gets a newline, so a torn last line is closed off as well.
        kept += '\n';
    }
    if (auto refusal = folder->replaceFile(kJournalFile, kept)) return refused(*refusal);
    return {};
}

// Two passes: fold decides for each record, then the lines are copied. Finished records older than
// maxAge are dropped, and the other finished records lose their marker. Unfinished records and
// lines without an id are copied as they are.
Status EnrollmentJournal::compact(std::chrono::system_clock::time_point now, std::chrono::hours maxAge) {
    auto folder = openFolder(false);
    if (!folder) return problemStatus(problem());
    JournalLock lock(*folder, LOCK_EX);
    if (auto* refusal = lock.refusal()) return refused(*refusal);
    auto text = readText(*folder);
    if (!text) return problemStatus(problem());
    const auto lines = splitLines(*text);

    std::unordered_set<std::string> dropped, finished;
    const auto nowSeconds = std::chrono::time_point_cast<std::chrono::seconds>(now);
    for (const auto& record : fold(lines)) {
        if (!record.finished()) continue;
        finished.insert(record.id);
        // A certificate still valid, or not long ended, keeps its record:
        // it is what lists the certificate and warns of its end.
        std::optional<std::chrono::sys_seconds> end;
        if (record.certificateNotAfter) end = parseJournalTime(*record.certificateNotAfter);
        if (!end) end = parseJournalTime(record.lastStep().time);
        // Example: with maxAge of 720 hours, a certificate that ended 721 hours ago is dropped,
        // and one that ended 719 hours ago is kept. An end in the future gives a negative age and
        // is kept, as is a record with no readable time at all.
        if (end && nowSeconds - *end > maxAge) dropped.insert(record.id);
    }

    bool changed = false;
    std::string kept;
    kept.reserve(text->size());
    for (const auto& line : lines) {
        if (dropped.count(line.id)) {
            changed = true;
            continue;
        }
        if (finished.count(line.id)) {
            if (auto without = withoutMarker(line)) {
                kept += *without;
                kept += '\n';
                changed = true;
                continue;
            }
        }
        kept.append(line.text);
        kept += '\n';
    }
    // With no change the file is not replaced, so a quiet journal is not rewritten on every
    // compaction.
    if (!changed) return {};
    if (auto refusal = folder->replaceFile(kJournalFile, kept)) return refused(*refusal);
    return {};
}

// The stamp holds the time of the last compaction. A missing or unreadable stamp, one in the
// future, or one 24 hours old or more lets compact run. The stamp is written only when compact did
// not return early.
Status EnrollmentJournal::compactIfDue(std::chrono::system_clock::time_point now) {
    auto folder = openFolder(false);
    if (!folder) return problemStatus(problem());
    const auto nowSeconds = std::chrono::time_point_cast<std::chrono::seconds>(now);
    if (auto stamp = folder->readFile(kCompactedFile); auto* text = std::get_if<std::string>(&stamp)) {
        // A stamp from the future (a clock set back) does not hold compaction off.
        auto last = parseJournalTime(*text);
        if (last && *last <= nowSeconds && nowSeconds - *last < std::chrono::hours(24)) return {};
    }
    if (Status compacted = compact(now); !compacted) return compacted;
    if (auto refusal = folder->replaceFile(kCompactedFile, journalTime(nowSeconds))) return refused(*refusal);
    return {};
}

}  // namespace quorvex
