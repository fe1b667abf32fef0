#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/PrivateFolder.h"
#include "common/Result.h"

namespace quorvex {

// The steps of one enrollment, from the description to the retired marker.
// Steps written before an action whose outcome a crash could hide
// (KeysGenerating, Sending, Retiring) are followed by the outcome when the
// run lives to see it; alone they mean the outcome is not known.
enum class EnrollmentStep {
    DescriptionFetched,
    KeysGenerating,  // the container is named before the token makes the key pair
    KeysMade,
    KeysRemoved,  // the latest key pair is gone from the token again
    Sending,      // the request is about to go out
    RequestSent,
    SendRefused,         // the request system refused it (403): it kept nothing
    SendOutcomeUnknown,  // the request may have reached the CA: the keys must stay
    Issued,
    CertificateFormConfirmed,
    CertificateWritten,
    Retiring,  // the marker is about to be retired
    MarkerRetired,
    Failed,  // a step failed or was abandoned; the text says which
};

// What became of the request of an enrollment's latest key pair.
enum class SendState {
    NotSent,
    Refused,      // the request system said no: the keys are nobody's
    Unconfirmed,  // it went out (or was going out) and no answer settled it
    Sent,
};

// The step's name on disk ("keys-made") and its Russian text for listings.
std::string_view stepName(EnrollmentStep step);
std::string_view stepText(EnrollmentStep step);
std::optional<EnrollmentStep> stepFromName(std::string_view name);

// What is known of one enrollment. Never a PIN, a password, an SMS code or a
// key.
struct EnrollmentFacts {
    std::optional<std::string> marker;  // gone once the enrollment is finished
    std::optional<std::string> requestNumber;
    std::optional<std::string> container;
    std::optional<std::string> tokenFamily;
    std::optional<std::string> tokenModel;
    std::optional<std::string> tokenSerial;
    std::optional<std::string> algorithm;
    std::optional<std::string> operatorThumbprint;
    std::optional<std::string> certificateThumbprint;
    // The written certificate, kept after the run so that its end can be
    // foreseen: names as one line (RFC 4514, UTF-8), the serial number in
    // upper-case hexadecimal, the validity as the journal writes times.
    std::optional<std::string> certificateCommonName;
    std::optional<std::string> certificateSubject;
    std::optional<std::string> certificateIssuer;
    std::optional<std::string> certificateIssuerCommonName;
    std::optional<std::string> certificateSerial;
    std::optional<std::string> certificateNotBefore;
    std::optional<std::string> certificateNotAfter;
};

// What one step adds to an enrollment. Facts left empty keep what earlier
// steps recorded.
struct JournalEvent : EnrollmentFacts {
    EnrollmentStep step = EnrollmentStep::Failed;
    std::optional<std::string> failureText;
    std::optional<long long> failureCode;
};

struct EnrollmentStepEntry {
    EnrollmentStep step = EnrollmentStep::Failed;
    std::string time;  // UTC, "2026-12-13T02:55:00Z"
    std::optional<std::string> failureText;
    std::optional<long long> failureCode;
};

// One enrollment as its steps left it.
struct EnrollmentRecord : EnrollmentFacts {
    std::string id;
    std::vector<EnrollmentStepEntry> steps;

    // The certificate is on the token and the marker retired.
    bool finished() const;
    // The certificate was written to the token (the marker may still be live).
    bool certificateWritten() const;
    // The request reached the CA, or may have: a certificate can follow.
    bool requestSent() const;
    // The request of the latest key pair went out (or may have).
    bool sentSinceKeysMade() const { return requestSent(); }
    SendState sendState() const;
    // The latest key pair may be on the token and its request never reached
    // the CA: nobody will ever ask for those keys.
    bool holdsUnsentKeys() const;
    const EnrollmentStepEntry& lastStep() const { return steps.back(); }
    // "Сертификат записан" or "Не завершено: <text>".
    std::string lastStepText() const;
};

// The enrollment journal: one line of JSON per step in
// "<directory>/enrollments.jsonl". Each line is written whole by one write()
// on a descriptor opened with O_APPEND and synced, so concurrent writers
// interleave whole lines and a crash can only tear the last line, which
// readers skip. Rewrites (forgetting, compaction) go through a temporary file
// renamed into place while holding the lock file exclusively; appends hold it
// shared, so no append is lost to a rewrite. A rewrite keeps every line it
// does not understand (a newer version's steps, a torn line) as it was.
//
// The folder and every folder above it up to the root (the state folder or
// the home folder) must be the user's and writable by no one else, and the
// journal's files are opened without following symbolic links: otherwise
// another local user could read the markers or have them written elsewhere.
// A journal that cannot be used is no failure of the enrollment: the first
// reason is kept for the front ends to say once.
class EnrollmentJournal {
public:
    // A journal in `directory`, checking that folder alone.
    explicit EnrollmentJournal(std::filesystem::path directory);
    // A journal in `directory` below `root`, checking every folder from
    // `root` down. An empty `directory` is no journal (no home folder).
    EnrollmentJournal(std::filesystem::path root, std::filesystem::path directory);

    // The user's: $XDG_STATE_HOME/quorvex, else ~/.local/state/quorvex;
    // none (said as the problem) when neither variable is set, rather than
    // one in a folder other users share.
    static EnrollmentJournal forThisUser();
    // Its folder; empty when there is none.
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path file() const { return directory_ / "enrollments.jsonl"; }

    // Appends one step of enrollment `id`; the error when it cannot be stored.
    Status append(const std::string& id, const JournalEvent& event);

    // Every enrollment in the order it began; lines it does not understand
    // are skipped. Nothing when the journal cannot be read (see problem()).
    std::vector<EnrollmentRecord> records() const;

    // The unfinished enrollment begun with `marker`, if any.
    std::optional<EnrollmentRecord> unfinishedFor(std::string_view marker) const;

    // Unfinished enrollments whose request was sent (or may have been) from
    // the token with this serial number, or whose certificate is written but
    // the marker not retired: those the get-certificate command can finish.
    std::vector<EnrollmentRecord> awaitingCertificate(std::string_view tokenSerial) const;

    // Enrollments whose latest key pair on the token with this serial number
    // may still be there although its request never reached the CA.
    std::vector<EnrollmentRecord> unsentKeyPairs(std::string_view tokenSerial) const;

    // Removes the enrollments of `marker` (or with that id): systemError(ENOENT)
    // when there is none, the error when the journal cannot be rewritten.
    Status forget(std::string_view markerOrId);

    // Drops the markers of finished enrollments and the finished enrollments
    // no longer needed: those whose certificate ended more than `maxAge` ago,
    // and those with no known end whose last step is older than `maxAge`.
    // Rewrites only when something changes. Linear in the journal's size.
    Status compact(std::chrono::system_clock::time_point now,
                   std::chrono::hours maxAge = std::chrono::hours(24 * 90));
    // The same at most once a day (remembered in the folder): what the
    // commands call, so that a large journal is not rewritten on each.
    Status compactIfDue(std::chrono::system_clock::time_point now);

    // Why the journal could not be used in this run, in Russian; nothing
    // while it works.
    std::optional<std::string> problem() const;
    // The same, given once per journal object (one run): for the one message
    // that says it. Later calls give nothing.
    std::optional<std::string> problemToSay();

    // A new enrollment id (random hexadecimal).
    static std::string newId();

private:
    struct Shared;

    // The folder, checked; the refusal is recorded as the problem.
    std::optional<PrivateFolder> openFolder(bool create) const;
    Status refused(const FolderRefusal& refusal) const;
    // Reads the journal's text; empty when there is none yet, nothing when it cannot be read.
    std::optional<std::string> readText(const PrivateFolder& folder) const;

    std::filesystem::path root_;
    std::filesystem::path directory_;
    std::shared_ptr<Shared> shared_;
};

// The time as the journal writes it ("2026-12-13T02:55:00Z").
std::string journalTime(std::chrono::system_clock::time_point time);
std::string journalTime(std::chrono::sys_seconds time);
// Reads it back; nothing for any other text.
std::optional<std::chrono::sys_seconds> parseJournalTime(std::string_view text);

}  // namespace quorvex
