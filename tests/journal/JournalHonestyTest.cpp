// The journal keeps what it does not understand, tidies at most once a day,
// and refuses folders and files another user could change, saying why once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "JournalTestFiles.h"
#include "journal/EnrollmentJournal.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets a fresh directory made by mkdtemp under /tmp. TearDown first gives that directory
// back owner-only permissions, because a case may have changed its mode, for example to 01777. It
// then removes the directory with an error code, so a failed removal cannot throw out of the test.
class JournalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvex-journal-XXXXXX";
        // If mkdtemp fails, ASSERT_NE returns from SetUp early, root stays empty and the test is
        // marked failed.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    // The refusal test also calls this directly between its cases, together with SetUp, to start
    // each case in a new root.
    void TearDown() override {
        ::chmod(root.c_str(), 0700);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

// A finished enrollment, an unfinished one and lines this version does not
// know: a newer version's step (of the finished one), a foreign object, a
// torn line.
constexpr const char* kMixedJournal =
    R"({"id":"done","time":"2020-01-01T00:00:00Z","step":"keys-made","marker":"M-DONE","container":"KWQ-1","future":{"a":1}})"
    "\n"
    R"({"id":"done","time":"2020-01-02T00:00:00Z","step":"certificate-written","certificateThumbprint":"AB"})"
    "\n"
    R"({"id":"done","time":"2020-01-02T00:00:01Z","step":"marker-retired"})"
    "\n"
    R"({"id":"done","time":"2020-01-02T00:00:02Z","step":"archived-by-a-newer-version","note":"x"})"
    "\n"
    R"({"id":"open","step":"description-fetched","time":"2020-01-01T00:00:00Z", "marker" : "M-OPEN"})"
    "\n"
    R"({"id":"open","time":"2020-01-01T00:00:05Z","step":"sending-by-a-newer-version","extra":[1,2]})"
    "\n"
    "{\"something\":\"else\"}\n"
    "{\"id\":\"torn\",\"time\":\"2020-";

// The mixed journal holds lines for the ids "done" and "open", a line with no id and a torn last
// line. Only the two ids become records. The first record's container still comes from the
// "keys-made" line, even though that line also carries the unknown "future" object.
TEST_F(JournalFiles, RewritesKeepEveryLineTheyDoNotUnderstand) {
    EnrollmentJournal journal(root);
    writeFile(journal.file(), kMixedJournal);
    ASSERT_EQ(journal.records().size(), 2u);
    EXPECT_EQ(journal.records()[0].container, "KWQ-1");

    // The finished enrollment loses its marker and nothing else; its newer step stays.
    const auto soon =
        std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2020) / 2 / 1));
    // Compacting on 2020-02-01, about a month after "done" finished on 2020-01-02, strips its
    // marker but keeps the record. Only the compaction a year later removes the record.
    ASSERT_TRUE(journal.compact(soon));
    // Each check below prints the whole file on failure, so a lost or extra line shows up in the
    // output.
    std::string text = readFile(journal.file());
    EXPECT_EQ(text.find("M-DONE"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("future":{"a":1})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("container":"KWQ-1")"), std::string::npos) << text;
    // These fragments come from lines the journal does not understand: a newer step of "done", the
    // open enrollment's marker, a newer step's extra field, the foreign object and the torn line.
    // Each must survive the rewrite byte for byte.
    for (const char* kept : {"archived-by-a-newer-version", "M-OPEN", "\"extra\":[1,2]",
                             "{\"something\":\"else\"}", "{\"id\":\"torn\",\"time\":\"2020-"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;

    // Forgetting one enrollment takes its unknown lines too, and only them.
    ASSERT_TRUE(journal.forget("M-OPEN"));
    // forget looks the enrollment up by its marker "M-OPEN" and drops every line of id "open",
    // including its newer-version step. Lines of "done" and the line with no id stay.
    text = readFile(journal.file());
    EXPECT_EQ(text.find("sending-by-a-newer-version"), std::string::npos) << text;
    EXPECT_NE(text.find("archived-by-a-newer-version"), std::string::npos) << text;
    EXPECT_NE(text.find("{\"something\":\"else\"}"), std::string::npos) << text;

    // Long after, the finished enrollment goes whole, its newer step with it.
    ASSERT_TRUE(journal.compact(soon + 24h * 365));
    // At 2020-02-01 plus 365 days, every line of "done" is gone, its unknown step included, yet
    // the foreign object is still kept.
    text = readFile(journal.file());
    EXPECT_EQ(text.find("\"done\""), std::string::npos) << text;
    EXPECT_NE(text.find("{\"something\":\"else\"}"), std::string::npos) << text;
    EXPECT_TRUE(journal.records().empty());
    // Unknown and torn lines never count as a problem, so problem() stays empty after all three
    // rewrites.
    EXPECT_FALSE(journal.problem());
}

// compactIfDue runs compaction only when at least a day has passed since its last run. Trace: a
// run at now; a call at now+23h is skipped and the record stays; a call at now+100d runs and
// removes it. Then a fresh record is appended while the stored stamp is now+100d, ahead of the
// real clock. The call at now+200d is still 100 days past that stamp, so it runs again.
TEST_F(JournalFiles, CompactionRunsAtMostOnceADay) {
    EnrollmentJournal journal(root);
    ASSERT_TRUE(journal.append("old", step(EnrollmentStep::CertificateWritten)));
    const auto now = std::chrono::system_clock::now();
    // later is now plus 100 days, well past the point where a finished enrollment is removed.
    const auto later = now + 24h * 100;  // the finished enrollment is due to go
    ASSERT_TRUE(journal.compactIfDue(now));
    // later − 99 days − 1 hour is now + 23 hours, less than a day after the run at now, so this
    // call must not compact.
    ASSERT_TRUE(journal.compactIfDue(later - 24h * 99 - 1h));  // not a day since
    EXPECT_EQ(journal.records().size(), 1u);
    ASSERT_TRUE(journal.compactIfDue(later));
    EXPECT_TRUE(journal.records().empty());
    // A stamp from the future (a clock set back) does not stop it for good.
    ASSERT_TRUE(journal.append("old", step(EnrollmentStep::CertificateWritten)));
    ASSERT_TRUE(journal.compactIfDue(now + 24h * 200));
    EXPECT_TRUE(journal.records().empty());
}

// A refusal case: a name for the trace, a setup that breaks the folder or its files, and the exact
// message expected.
struct Refusal {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& folder)> arrange;
    std::string expected;  // the reason, "{root}" and "{folder}" standing for the paths
};

// Every "{folder}" is replaced first, then every "{root}". Each search restarts at the beginning
// of the text. For example, "«{folder}/enrollments.jsonl»" with folder
// /tmp/quorvex-journal-X/state/quorvex becomes that path followed by "/enrollments.jsonl".
std::string withPaths(std::string text, const fs::path& root, const fs::path& folder) {
    for (auto [key, value] : {std::pair{std::string("{folder}"), folder.string()}, {"{root}", root.string()}})
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, key.size(), value);
    return text;
}

// Every case builds the journal folder as root/state/quorvex in a new root. The journal must
// refuse to append, read or forget, and must report the reason once through problemToSay.
TEST_F(JournalFiles, FoldersAndFilesOthersCouldChangeAreRefusedAndSaidOnce) {
    const Refusal cases[] = {
        {"folder writable by all",
         [](const fs::path&, const fs::path& folder) {
             // With mode 0777, any user may write into the journal's own folder.
             fs::create_directories(folder);
             ::chmod(folder.c_str(), 0777);
         },
         "Журнал заявок недоступен. В папку «{folder}» могут записывать другие пользователи."},
        {"folder writable by its group",
         [](const fs::path&, const fs::path& folder) {
             // Mode 0770 only matters if the group is not the user's own. Group 65534 is chosen
             // for that, and the result of chown is ignored here because the check below decides
             // whether the case counts.
             fs::create_directories(folder);
             ::chmod(folder.c_str(), 0770);
             // Only a group of the user alone may write: make sure this one is not.
             static_cast<void>(::chown(folder.c_str(), static_cast<uid_t>(-1), 65534));
         },
         "Журнал заявок недоступен. В папку «{folder}» могут записывать другие пользователи."},
        {"a parent writable by all, sticky or not",
         [](const fs::path& root, const fs::path& folder) {
             // The folder keeps its default mode and only root becomes 01777. The journal still
             // names root, so it checks parents too, and the sticky bit does not excuse them.
             fs::create_directories(folder);
             ::chmod(root.c_str(), 01777);
         },
         "Журнал заявок недоступен. В папку «{root}» могут записывать другие пользователи."},
        {"journal is a symbolic link",
         [](const fs::path& root, const fs::path& folder) {
             fs::create_directories(folder);
             // The target is created empty, so a later non-zero size would prove that something
             // was written through the link.
             writeFile(root / "elsewhere", "");
             fs::create_symlink(root / "elsewhere", folder / "enrollments.jsonl");
         },
         "Журнал заявок недоступен. «{folder}/enrollments.jsonl» является символической ссылкой."},
        {"lock file is a symbolic link",
         [](const fs::path& root, const fs::path& folder) {
             fs::create_directories(folder);
             // This link points at "elsewhere", which this case never creates. A dangling link
             // must still be refused.
             fs::create_symlink(root / "elsewhere", folder / "enrollments.lock");
         },
         "Журнал заявок недоступен. «{folder}/enrollments.lock» является символической ссылкой."},
        {"journal is a FIFO",
         [](const fs::path&, const fs::path& folder) {
             // mkfifo puts a named pipe where the journal file belongs, so the path exists but is
             // not a regular file.
             fs::create_directories(folder);
             ::mkfifo((folder / "enrollments.jsonl").c_str(), 0600);
         },
         "Журнал заявок недоступен. «{folder}/enrollments.jsonl» не является обычным файлом."},
        {"folder is a file",
         [](const fs::path&, const fs::path& folder) {
             // The folder's own path is made a regular file, which leaves its parent an ordinary
             // directory.
             fs::create_directories(folder.parent_path());
             writeFile(folder, "");
         },
         "Журнал заявок недоступен. «{folder}» не является папкой."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases change root's mode and leave links and pipes behind, so each case gets a new root
        // through TearDown and then SetUp.
        TearDown();
        SetUp();
        const fs::path folder = root / "state" / "quorvex";
        c.arrange(root, folder);
        // Group ownership cannot be given away without privileges: the case proves nothing then.
        struct stat info {};
        // Without privileges chown to group 65534 can fail silently. If the group did not change,
        // the case is skipped rather than passed.
        if (std::string(c.name) == "folder writable by its group" && ::stat(folder.c_str(), &info) == 0 &&
            info.st_gid != 65534)
            continue;
        // This constructor takes the root whose parents are checked and the folder the journal
        // lives in.
        EnrollmentJournal journal(root, folder);
        const std::string expected = withPaths(c.expected, root, folder);

        // Every operation refuses: append fails, records() is empty and forget fails, all without
        // touching the files.
        EXPECT_FALSE(journal.append("a", step(EnrollmentStep::DescriptionFetched)));
        EXPECT_TRUE(journal.records().empty());
        EXPECT_FALSE(journal.forget("a"));
        EXPECT_EQ(journal.problem(), expected);
        // problemToSay hands the reason out on its first call and returns nothing afterwards,
        // while problem() keeps returning the reason.
        EXPECT_EQ(journal.problemToSay(), expected);
        EXPECT_FALSE(journal.problemToSay()) << "said once";
        // Only the link cases create "elsewhere". Where it exists, it must still be empty.
        EXPECT_FALSE(fs::exists(root / "elsewhere") && fs::file_size(root / "elsewhere") != 0)
            << "nothing written through the link";
        // Where a link was made, it must still be a link afterwards and not have been replaced by
        // a regular file.
        if (fs::exists(root / "elsewhere")) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "enrollments.jsonl")) ||
                        fs::is_symlink(fs::symlink_status(folder / "enrollments.lock")))
                << "the link stays a link";
        }
    }
}

// Runs only as root, because only root can give the folder to uid 65534. It checks ownership of
// the folder first and then of a parent.
TEST_F(JournalFiles, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    const fs::path folder = root / "state" / "quorvex";
    fs::create_directories(folder);
    ::chmod((root / "state").c_str(), 0755);
    // The folder now belongs to another user, while its own mode is unchanged.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EnrollmentJournal journal(root, folder);
    EXPECT_FALSE(journal.append("a", step(EnrollmentStep::DescriptionFetched)));
    EXPECT_EQ(journal.problem(),
              "Журнал заявок недоступен. «" + folder.string() + "» принадлежит другому пользователю.");
    // A parent of another user is refused too; root's own parents are not.
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    // The folder goes back to root, and root/state goes to uid 65534. The journal must now name
    // root/state, while the parents above root, which belong to root, pass.
    ASSERT_EQ(::chown((root / "state").c_str(), 65534, 65534), 0);
    EnrollmentJournal second(root, folder);
    EXPECT_FALSE(second.append("a", step(EnrollmentStep::DescriptionFetched)));
    EXPECT_EQ(second.problem(), "Журнал заявок недоступен. «" + (root / "state").string() +
                                    "» принадлежит другому пользователю.");
}

// With both HOME and XDG_STATE_HOME unset, forThisUser has no directory, so the journal refuses
// appends and says why.
TEST_F(JournalFiles, WithoutAHomeFolderThereIsNoJournal) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string savedState = state ? state : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_STATE_HOME");
    // Both variables are unset before this call, so forThisUser and defaultDirectory see neither
    // of them.
    EnrollmentJournal journal = EnrollmentJournal::forThisUser();
    EXPECT_TRUE(EnrollmentJournal::defaultDirectory().empty());
    EXPECT_FALSE(journal.append("a", step(EnrollmentStep::DescriptionFetched)));
    EXPECT_TRUE(journal.records().empty());
    EXPECT_EQ(
        journal.problemToSay(),
        "Журнал заявок не ведется: домашняя папка не задана (не заданы переменные HOME и XDG_STATE_HOME).");
    EXPECT_FALSE(fs::exists("/tmp/.local/state/quorvex/enrollments.jsonl"));
    // A HOME that was set but empty is left unset here, because only a non-empty saved value is
    // restored.
    if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
    if (state) ::setenv("XDG_STATE_HOME", savedState.c_str(), 1);
}

// Skipped as root, because root can read the file despite its mode. Mode 0200 leaves the file
// writable but unreadable.
TEST_F(JournalFiles, AnUnreadableJournalIsSaidNotTakenForEmpty) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    EnrollmentJournal journal(root);
    ASSERT_TRUE(journal.append("a", step(EnrollmentStep::DescriptionFetched)));
    ::chmod(journal.file().c_str(), 0200);
    // records() comes back empty, yet problem() carries the access error and the path, so an
    // unreadable journal is reported rather than read as an empty one.
    EXPECT_TRUE(journal.records().empty());
    EXPECT_EQ(journal.problem(), "Журнал заявок недоступен. Ошибка при обращении к «" +
                                     journal.file().string() + "»: Отказано в доступе.");
}

}  // namespace
}  // namespace quorvex
