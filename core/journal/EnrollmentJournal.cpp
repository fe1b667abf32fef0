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
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "common/Hex.h"
#include "crypto/AtomicFile.h"
#include "crypto/RandomBytes.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct StepNames {
    EnrollmentStep step;
    std::string_view name;
    std::string_view text;
};

constexpr std::array kSteps = {
    StepNames{EnrollmentStep::DescriptionFetched, "description-fetched", "Данные заявки получены"},
    StepNames{EnrollmentStep::KeysMade, "keys-made", "Ключи созданы"},
    StepNames{EnrollmentStep::RequestSent, "request-sent", "Запрос передан в систему заявок"},
    StepNames{EnrollmentStep::SendOutcomeUnknown, "send-outcome-unknown",
              "Неизвестно, получен ли запрос системой заявок"},
    StepNames{EnrollmentStep::Issued, "issued", "Сертификат выпущен"},
    StepNames{EnrollmentStep::CertificateFormConfirmed, "certificate-form-confirmed",
              "Бланк сертификата подписан"},
    StepNames{EnrollmentStep::CertificateWritten, "certificate-written", "Сертификат записан"},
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

std::optional<std::string> textOf(const json& line, const char* name) {
    auto it = line.find(name);
    if (it == line.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A file descriptor closed on scope exit.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The journal's lock file held shared (appends) or exclusive (rewrites).
class JournalLock {
public:
    JournalLock(const fs::path& directory, int operation)
        : fd_(::open((directory / "enrollments.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (!fd_) return;
        int rc;
        do rc = ::flock(fd_.get(), operation);
        while (rc != 0 && errno == EINTR);
        held_ = rc == 0;
        if (!held_) error_ = errno;
    }
    // Held, or the system's reason why not; released with the descriptor.
    Status held() const { return held_ ? Status{} : systemError(error_); }

private:
    Descriptor fd_;
    int error_ = errno;  // why the lock file did not open, read right after the attempt
    bool held_ = false;
};

Status writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemError(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void syncDirectory(const fs::path& directory) {
    Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

std::string readWhole(const fs::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd) return text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// The lines that parse as journal events; a torn or foreign line is skipped.
std::vector<json> readEvents(const fs::path& path) {
    std::vector<json> events;
    const std::string text = readWhole(path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        json line = json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                                text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
        if (line.is_object() && textOf(line, "id") && textOf(line, "time") &&
            stepFromName(textOf(line, "step").value_or("")))
            events.push_back(std::move(line));
        start = end + 1;
    }
    return events;
}

std::vector<EnrollmentRecord> fold(const std::vector<json>& events) {
    std::vector<EnrollmentRecord> records;
    std::map<std::string, std::size_t> index;
    for (const auto& line : events) {
        const std::string id = *textOf(line, "id");
        auto [it, added] = index.emplace(id, records.size());
        if (added) records.emplace_back().id = id;
        EnrollmentRecord& record = records[it->second];
        for (auto [name, field] : kFactFields)
            if (auto value = textOf(line, name)) record.*field = *value;
        EnrollmentStepEntry entry{*stepFromName(*textOf(line, "step")), *textOf(line, "time"),
                                  textOf(line, "failureText"), std::nullopt};
        if (auto code = line.find("failureCode"); code != line.end() && code->is_number_integer())
            entry.failureCode = code->get<long long>();
        record.steps.push_back(std::move(entry));
    }
    return records;
}

std::string serialise(const std::vector<json>& events) {
    std::string text;
    for (const auto& line : events) text += line.dump() + "\n";
    return text;
}

}  // namespace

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
    const std::string copy(text);
    std::tm tm{};
    const char* end = ::strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    if (!end || *end) return std::nullopt;
    return std::chrono::sys_seconds(std::chrono::seconds(::timegm(&tm)));
}

bool EnrollmentRecord::finished() const {
    return std::any_of(steps.begin(), steps.end(),
                       [](const auto& s) { return s.step == EnrollmentStep::CertificateWritten; });
}

bool EnrollmentRecord::requestSent() const {
    return std::any_of(steps.begin(), steps.end(), [](const auto& s) {
        return s.step == EnrollmentStep::RequestSent || s.step == EnrollmentStep::SendOutcomeUnknown;
    });
}

bool EnrollmentRecord::sentSinceKeysMade() const {
    bool sent = false;
    for (const auto& s : steps) {
        if (s.step == EnrollmentStep::KeysMade) sent = false;
        if (s.step == EnrollmentStep::RequestSent || s.step == EnrollmentStep::SendOutcomeUnknown)
            sent = true;
    }
    return sent;
}

std::string EnrollmentRecord::lastStepText() const {
    if (steps.empty()) return {};
    const auto& last = lastStep();
    std::string text(stepText(last.step));
    if (last.step == EnrollmentStep::Failed && last.failureText) text += ": " + *last.failureText;
    return text;
}

EnrollmentJournal::EnrollmentJournal(std::filesystem::path directory) : directory_(std::move(directory)) {}

fs::path EnrollmentJournal::defaultDirectory() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return fs::path(state) / "quorvex";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "state" / "quorvex";
}

Status EnrollmentJournal::ensureDirectory() const {
    std::error_code error;
    if (fs::is_directory(directory_, error)) return {};
    // Parents the state folder needs are private too, as the base directory
    // rules ask for.
    fs::path partial;
    for (const auto& part : directory_) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return systemError(errno);
    }
    if (!fs::is_directory(directory_, error)) return systemError(error ? error.value() : ENOTDIR);
    return {};
}

std::string EnrollmentJournal::newId() {
    if (auto bytes = randomBytes(8)) return hexEncode(*bytes, HexCase::Lower);
    // Without random bytes the time and the process still make it unique here.
    return std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-" +
           std::to_string(::getpid());
}

Status EnrollmentJournal::append(const std::string& id, const JournalEvent& event) {
    if (Status ready = ensureDirectory(); !ready) return ready;
    JournalLock lock(directory_, LOCK_SH);
    if (Status held = lock.held(); !held) return held;

    json line = json::object();
    line["id"] = id;
    line["time"] = journalTime(std::chrono::system_clock::now());
    line["step"] = std::string(stepName(event.step));
    for (auto [name, field] : kFactFields)
        if (event.*field) line[name] = *(event.*field);
    if (event.failureText) line["failureText"] = *event.failureText;
    if (event.failureCode) line["failureCode"] = *event.failureCode;
    // Invalid UTF-8 (a server's text) is replaced rather than refused.
    std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";

    Descriptor fd(::open(file().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return systemError(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return systemError(errno);
    if (info.st_size == 0) {
        syncDirectory(directory_);
    } else {
        // A crash may have torn the last line: start on a line of our own.
        Descriptor reader(::open(file().c_str(), O_RDONLY | O_CLOEXEC));
        char last = '\n';
        if (reader && ::pread(reader.get(), &last, 1, info.st_size - 1) == 1 && last != '\n')
            text.insert(text.begin(), '\n');
    }
    if (Status written = writeAll(fd.get(), text); !written) return written;
    if (::fsync(fd.get()) != 0) return systemError(errno);
    return {};
}

std::vector<EnrollmentRecord> EnrollmentJournal::records() const {
    return fold(readEvents(file()));
}

std::optional<EnrollmentRecord> EnrollmentJournal::unfinishedFor(std::string_view marker) const {
    std::optional<EnrollmentRecord> found;
    for (auto& record : records())
        if (!record.finished() && record.marker && *record.marker == marker) found = std::move(record);
    return found;  // the latest when there are several
}

std::vector<EnrollmentRecord> EnrollmentJournal::awaitingCertificate(std::string_view tokenSerial) const {
    std::vector<EnrollmentRecord> found;
    for (auto& record : records())
        if (!record.finished() && record.requestSent() && record.marker && record.tokenSerial &&
            *record.tokenSerial == tokenSerial)
            found.push_back(std::move(record));
    return found;
}

Status EnrollmentJournal::forget(std::string_view markerOrId) {
    if (Status ready = ensureDirectory(); !ready) return ready;
    JournalLock lock(directory_, LOCK_EX);
    if (Status held = lock.held(); !held) return held;
    auto events = readEvents(file());
    std::vector<std::string> ids;
    for (const auto& record : fold(events))
        if (record.id == markerOrId || (record.marker && *record.marker == markerOrId))
            ids.push_back(record.id);
    if (ids.empty()) return systemError(ENOENT);
    std::erase_if(events, [&](const json& line) {
        return std::find(ids.begin(), ids.end(), *textOf(line, "id")) != ids.end();
    });
    if (Status written = writeFileAtomically(file(), serialise(events), 0600); !written) return written;
    syncDirectory(directory_);
    return {};
}

Status EnrollmentJournal::compact(std::chrono::system_clock::time_point now, std::chrono::hours maxAge) {
    if (!fs::exists(file())) return {};
    JournalLock lock(directory_, LOCK_EX);
    if (Status held = lock.held(); !held) return held;
    const std::string before = readWhole(file());
    auto events = readEvents(file());
    std::unordered_set<std::string> dropped, finished;
    const auto nowSeconds = std::chrono::time_point_cast<std::chrono::seconds>(now);
    for (const auto& record : fold(events)) {
        if (!record.finished()) continue;
        finished.insert(record.id);
        // A certificate still valid, or not long expired, keeps its record:
        // it is what warns of the end and lists the certificate afterwards.
        std::optional<std::chrono::sys_seconds> end;
        if (record.certificateNotAfter) end = parseJournalTime(*record.certificateNotAfter);
        if (!end) end = parseJournalTime(record.lastStep().time);
        if (end && nowSeconds - *end > maxAge) dropped.insert(record.id);
    }
    const auto among = [](const std::unordered_set<std::string>& ids, const std::string& id) {
        return ids.count(id) != 0;
    };
    std::erase_if(events, [&](const json& line) { return among(dropped, *textOf(line, "id")); });
    for (auto& line : events)
        if (among(finished, *textOf(line, "id"))) line.erase("marker");
    const std::string after = serialise(events);
    if (after == before) return {};
    if (Status written = writeFileAtomically(file(), after, 0600); !written) return written;
    syncDirectory(directory_);
    return {};
}

}  // namespace quorvex
