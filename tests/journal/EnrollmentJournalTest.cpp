// The enrollment journal on disk: folding steps into enrollments, torn lines
// after a crash, concurrent writers, forgetting and the 90-day compaction.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "JournalTestFiles.h"
#include "crypto/Thumbprint.h"
#include "expiry/CertificateInventory.h"
#include "journal/CertificateFacts.h"
#include "journal/EnrollmentJournal.h"
#include "support/GostTestCertificates.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets its own folder, named with the process id and the test name, so parallel runs and
// forked children never share a file; removing it first clears anything a crashed run left behind.
class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quorvex-journal-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // One enrollment from the description up to the sent request.
    void sentEnrollment(EnrollmentJournal& journal, const std::string& id, const std::string& marker,
                        const std::string& serial) {
        // Writes three steps: the description with marker, request number and algorithm, the keys
        // with container and token, then the sent request. An ASSERT failing here only leaves this
        // helper, so the test goes on.
        JournalEvent fetched = step(EnrollmentStep::DescriptionFetched);
        fetched.marker = marker;
        fetched.requestNumber = "104236/0";
        fetched.algorithm = "gost2012-256";
        ASSERT_TRUE(journal.append(id, fetched));
        JournalEvent keys = step(EnrollmentStep::KeysMade);
        keys.container = "KWQ-" + id;
        keys.tokenFamily = "Rutoken";
        keys.tokenModel = "Rutoken ECP";
        keys.tokenSerial = serial;
        ASSERT_TRUE(journal.append(id, keys));
        ASSERT_TRUE(journal.append(id, step(EnrollmentStep::RequestSent)));
    }
    // A written certificate followed by a retired marker is what turns an enrollment into a
    // finished one.
    void finish(EnrollmentJournal& journal, const std::string& id) {
        JournalEvent written = step(EnrollmentStep::CertificateWritten);
        written.certificateThumbprint = "AB01";
        ASSERT_TRUE(journal.append(id, written));
        ASSERT_TRUE(journal.append(id, step(EnrollmentStep::MarkerRetired)));
    }

    fs::path root;
};

TEST_F(Journal, StepsFoldIntoEnrollmentsInAPrivateFolder) {
    // The nested folders do not exist yet; the modes checked below show that the journal creates
    // the folder as 0700 and the file as 0600.
    EnrollmentJournal journal(root / "state" / "quorvex");
    sentEnrollment(journal, "a1", "MARKER-A", "0169552960");
    sentEnrollment(journal, "b2", "MARKER-B", "0169552960");
    JournalEvent failed = step(EnrollmentStep::Failed);
    failed.failureText = "Неверный СМС-код";
    failed.failureCode = 9;
    ASSERT_TRUE(journal.append("b2", failed));
    finish(journal, "a1");

    struct stat info {};
    ASSERT_EQ(::stat(journal.directory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(journal.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Records come in the order each id first appears: a1 is first although its last steps were
    // written after b2's failure.
    auto records = journal.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, "a1");
    EXPECT_TRUE(records[0].finished());
    EXPECT_EQ(records[0].certificateThumbprint, "AB01");
    EXPECT_EQ(records[0].lastStepText(), "Маркер погашен");
    const auto& b = records[1];
    EXPECT_FALSE(b.finished());
    // A failure after the send still counts as sent, but the enrollment stays unfinished.
    EXPECT_TRUE(b.requestSent());
    EXPECT_EQ(b.container, "KWQ-b2");
    EXPECT_EQ(b.tokenSerial, "0169552960");
    EXPECT_EQ(b.requestNumber, "104236/0");
    EXPECT_EQ(b.lastStep().failureCode, 9);
    EXPECT_EQ(b.lastStepText(), "Не завершено: Неверный СМС-код");

    // Looked up by marker: b2 is still open, while a1 is finished and gives nothing.
    EXPECT_EQ(journal.unfinishedFor("MARKER-B")->id, "b2");
    EXPECT_FALSE(journal.unfinishedFor("MARKER-A"));
    // Both enrollments share the serial, but only b2 still waits for its certificate, so one is
    // found.
    ASSERT_EQ(journal.awaitingCertificate("0169552960").size(), 1u);
    EXPECT_TRUE(journal.awaitingCertificate("0000000000").empty());
}

// Where a run stopped (by its own end, a signal or kill -9) against what
// the next run makes of the enrollment: keys to offer for removal, a
// certificate to fetch (a send with no known outcome counts as sent), or a
// marker still to retire.
TEST_F(Journal, WhereARunStoppedDecidesWhatTheNextRunOffers) {
    using S = EnrollmentStep;
    // Each case lists the steps written, the send state expected from them and whether the next
    // run should offer keys to remove, a certificate to fetch, or see the enrollment as finished.
    const struct {
        const char* where;
        std::vector<S> steps;
        SendState send;
        bool unsentKeys, awaiting, finished;
    } cases[] = {
        {"before the keys", {S::DescriptionFetched}, SendState::NotSent, false, false, false},
        {"during key generation",
         {S::DescriptionFetched, S::KeysGenerating},
         SendState::NotSent,
         true,
         false,
         false},
        {"at the SMS prompt",
         {S::DescriptionFetched, S::KeysGenerating, S::KeysMade},
         SendState::NotSent,
         true,
         false,
         false},
        {"keys removed in the run",
         {S::KeysGenerating, S::KeysMade, S::KeysRemoved, S::Failed},
         SendState::NotSent,
         false,
         false,
         false},
        {"during the send",
         {S::KeysGenerating, S::KeysMade, S::Sending},
         SendState::Unconfirmed,
         false,
         true,
         false},
        {"refused send",
         {S::KeysGenerating, S::KeysMade, S::Sending, S::SendRefused},
         SendState::Refused,
         true,
         false,
         false},
        {"unknown, then refused",
         {S::KeysMade, S::Sending, S::SendOutcomeUnknown, S::Sending, S::SendRefused},
         SendState::Unconfirmed,
         false,
         true,
         false},
        {"died during one send, refused the next",
         {S::KeysMade, S::Sending, S::Sending, S::SendRefused},
         SendState::Unconfirmed,
         false,
         true,
         false},
        {"sent",
         {S::KeysGenerating, S::KeysMade, S::Sending, S::RequestSent},
         SendState::Sent,
         false,
         true,
         false},
        {"sent, started over",
         {S::KeysMade, S::Sending, S::RequestSent, S::KeysRemoved, S::KeysGenerating},
         SendState::NotSent,
         true,
         false,
         false},
        {"written, dying while retiring",
         {S::KeysMade, S::Sending, S::RequestSent, S::CertificateWritten, S::Retiring},
         SendState::Sent,
         false,
         true,
         false},
        {"retired",
         {S::KeysMade, S::RequestSent, S::CertificateWritten, S::Retiring, S::MarkerRetired},
         SendState::Sent,
         false,
         false,
         true},
    };
    EnrollmentJournal journal(root);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Every case has its own id and token serial, so the per-serial queries see only that
        // case's record.
        const std::string id = "r" + std::to_string(++n), serial = "S" + std::to_string(n);
        for (S s : c.steps) {
            JournalEvent event = step(s);
            if (s == S::DescriptionFetched) event.marker = "MARKER-" + id;
            // Only the key steps carry the serial; a case with no key step, such as the first one,
            // is therefore found by neither per-serial query.
            if (s == S::KeysGenerating || s == S::KeysMade) {
                event.marker = "MARKER-" + id;
                event.container = "KWQ-" + id;
                event.tokenSerial = serial;
            }
            ASSERT_TRUE(journal.append(id, event));
        }
        auto records = journal.records();
        // The newest id was appended last, so the last record is this case's one.
        const auto& record = records.back();
        EXPECT_EQ(record.sendState(), c.send);
        EXPECT_EQ(record.finished(), c.finished);
        EXPECT_EQ(journal.unsentKeyPairs(serial).size(), c.unsentKeys ? 1u : 0u);
        EXPECT_EQ(journal.awaitingCertificate(serial).size(), c.awaiting ? 1u : 0u);
    }
    // What a listing says of a send without an answer.
    auto records = journal.records();
    // Index 4 is the fifth case, "during the send", whose Sending step never got an outcome.
    EXPECT_EQ(records[4].lastStepText(), "Отправка не подтверждена");
}

// Every prefix of the five-line journal is written back as if a crash had stopped the write at
// that byte, and each prefix must give exactly the complete lines.
TEST_F(Journal, CrashAtAnyByteLeavesEveryCompleteLineReadable) {
    EnrollmentJournal journal(root);
    sentEnrollment(journal, "a1", "MARKER-A", "1");
    finish(journal, "a1");
    const std::string whole = readFile(journal.file());
    ASSERT_FALSE(whole.empty());

    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        writeFile(journal.file(), whole.substr(0, cut));
        // A line counts once its closing brace is down, newline or not.
        std::size_t complete = 0;
        // Counts each '}' that is followed by a newline in the full text, even when that newline
        // lies past the cut: cutting right after the first '}' gives 1.
        for (std::size_t at = 0; at < cut; ++at)
            if (whole[at] == '}' && whole[at + 1] == '\n') ++complete;
        auto records = journal.records();
        // All the lines belong to a1, so its step count is the number of lines read back.
        const std::size_t steps = records.empty() ? 0 : records[0].steps.size();
        ASSERT_EQ(steps, complete) << "cut at " << cut;

        // The next step after the crash is not glued to the torn line.
        ASSERT_TRUE(journal.append("next", step(EnrollmentStep::DescriptionFetched)));
        records = journal.records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().id, "next") << "cut at " << cut;
    }
}

// Three forked children each append 150 steps through their own journal object while the parent
// forgets one marker and compacts 20 times; all 450 steps must survive the rewrites.
TEST_F(Journal, ConcurrentWritersAndARewriteLoseNothing) {
    EnrollmentJournal journal(root);
    sentEnrollment(journal, "victim", "MARKER-V", "1");
    constexpr int kWriters = 3, kSteps = 150;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            EnrollmentJournal own(root);
            bool ok = true;
            for (int i = 0; i < kSteps; ++i) {
                JournalEvent e = step(EnrollmentStep::KeysMade);
                // 200 characters make each line long enough that writes from different processes
                // could interleave if they were not kept whole.
                e.container = std::string(200, 'x');  // lines of a realistic size
                ok = own.append("writer" + std::to_string(w), e) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Rewrites while the writers run.
    EXPECT_TRUE(journal.forget("MARKER-V"));
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(journal.compact(std::chrono::system_clock::now()));
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto records = journal.records();
    // The forgotten victim is gone, leaving exactly one record per writer.
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kWriters));
    for (const auto& record : records)
        EXPECT_EQ(record.steps.size(), static_cast<std::size_t>(kSteps)) << record.id;
}

TEST_F(Journal, CompactionDropsOldFinishedEnrollmentsAndFinishedMarkers) {
    EnrollmentJournal journal(root);
    sentEnrollment(journal, "done", "MARKER-DONE", "1");
    finish(journal, "done");
    sentEnrollment(journal, "open", "MARKER-OPEN", "1");

    const auto now = std::chrono::system_clock::now();
    // Compacting at the present keeps both records but drops the finished enrollment's marker from
    // the file.
    ASSERT_TRUE(journal.compact(now));
    const std::string text = readFile(journal.file());
    EXPECT_EQ(text.find("MARKER-DONE"), std::string::npos) << "a finished enrollment keeps no marker";
    EXPECT_NE(text.find("MARKER-OPEN"), std::string::npos);
    ASSERT_EQ(journal.records().size(), 2u);

    // 91 days later the finished one goes; the unfinished one stays however old.
    ASSERT_TRUE(journal.compact(now + 91 * 24h));
    auto records = journal.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, "open");

    // Forgetting an unknown marker fails with ENOENT instead of succeeding quietly.
    EXPECT_EQ(journal.forget("NO-SUCH-MARKER").error(), systemError(ENOENT));
    EXPECT_TRUE(journal.forget("MARKER-OPEN"));
    EXPECT_TRUE(journal.records().empty());
}

TEST_F(Journal, ForeignAndBrokenLinesAreSkipped) {
    EnrollmentJournal journal(root);
    fs::create_directories(root);
    // Lines that are not JSON, lack fields, are arrays, have an unknown step or are blank are all
    // skipped; the last line is valid apart from a marker that is not text.
    writeFile(journal.file(),
              "not json\n{\"id\":\"x\"}\n[1,2]\n{\"id\":\"x\",\"time\":\"t\",\"step\":\"bogus\"}\n\n"
              "{\"id\":\"ok\",\"time\":\"2026-12-13T02:55:00Z\",\"step\":\"issued\",\"marker\":7}\n");
    auto records = journal.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, "ok");
    EXPECT_FALSE(records[0].marker);  // not text: ignored
}

TEST_F(Journal, KeepsTheWrittenCertificateUntilNinetyDaysAfterItEnds) {
    EnrollmentJournal journal(root);
    const std::time_t startTime = 1'800'000'000;  // 2027-01-15
    test::TestCertificateOptions options;
    // Quotes and a comma in the organisation test the escaping: the expected subject below lists
    // the parts in reverse order, with a backslash before each quote and before the comma.
    options.subject = {{"C", "RU"}, {"O", "ООО \"Ромашка\", филиал"}, {"CN", "Иванов Иван Иванович"}};
    options.issuerAlgorithm = kGost2012_512;
    options.serial = 0x1234ABCD;
    options.notBefore = startTime;
    options.validDays = 400;
    const auto certificate = test::makeTestCertificate(options).certificate();
    ASSERT_TRUE(certificate);

    sentEnrollment(journal, "long", "MARKER-LONG", "0169552960");
    JournalEvent written = step(EnrollmentStep::CertificateWritten);
    // Copies the certificate's thumbprint, names, serial and validity dates into the written step.
    recordCertificateFacts(*certificate, written);
    written.container = "KWQ-long";
    ASSERT_TRUE(journal.append("long", written));
    ASSERT_TRUE(journal.append("long", step(EnrollmentStep::MarkerRetired)));
    // An enrollment of an older version: no certificate dates.
    sentEnrollment(journal, "old", "MARKER-OLD", "1");
    finish(journal, "old");

    const auto start = std::chrono::sys_seconds(std::chrono::seconds(startTime));
    const auto check = [&](const EnrollmentRecord& r) {
        EXPECT_EQ(r.id, "long");
        EXPECT_EQ(r.certificateThumbprint, certificateThumbprintHex(certificate.get()));
        EXPECT_EQ(r.certificateCommonName, "Иванов Иван Иванович");
        EXPECT_EQ(r.certificateSubject, "CN=Иванов Иван Иванович,O=ООО \\\"Ромашка\\\"\\, филиал,C=RU");
        EXPECT_EQ(r.certificateIssuerCommonName, "Тестовый УЦ");
        EXPECT_EQ(r.certificateSerial, "1234ABCD");
        EXPECT_EQ(parseJournalTime(r.certificateNotBefore.value_or("")), start);
        EXPECT_EQ(parseJournalTime(r.certificateNotAfter.value_or("")), start + 400 * 24h);
        EXPECT_EQ(r.tokenModel, "Rutoken ECP");
        EXPECT_EQ(r.tokenSerial, "0169552960");
        EXPECT_EQ(r.container, "KWQ-long");
    };
    auto records = journal.records();
    ASSERT_EQ(records.size(), 2u);
    check(records[0]);
    // What the certificate listings take from it.
    auto recorded = journalCertificates(records);
    ASSERT_EQ(recorded.size(), 1u);  // the older record's thumbprint is no thumbprint
    EXPECT_EQ(recorded[0].owner, "Иванов Иван Иванович");
    EXPECT_EQ(recorded[0].issuer, "Тестовый УЦ");
    EXPECT_EQ(recorded[0].serial, "1234ABCD");
    // In seconds: 1'800'000'000 + 400 × 86400 = 1'834'560'000.
    EXPECT_EQ(recorded[0].notAfter, startTime + 400 * 86400);
    EXPECT_EQ(recorded[0].container, "KWQ-long");

    // A year after writing: the old record is gone, the valid certificate stays.
    const auto end = std::chrono::system_clock::time_point(std::chrono::seconds(startTime)) + 400 * 24h;
    // One day before the certificate ends, the record without dates is dropped, while the long one
    // stays because its certificate is still valid, and its marker is removed from the file.
    ASSERT_TRUE(journal.compact(end - 24h));
    records = journal.records();
    ASSERT_EQ(records.size(), 1u);
    check(records[0]);
    EXPECT_EQ(readFile(journal.file()).find("MARKER-LONG"), std::string::npos);
    // It leaves 90 days after its end, not before.
    ASSERT_TRUE(journal.compact(end + 89 * 24h));
    EXPECT_EQ(journal.records().size(), 1u);
    ASSERT_TRUE(journal.compact(end + 91 * 24h));
    EXPECT_TRUE(journal.records().empty());
}

}  // namespace
}  // namespace quorvex
