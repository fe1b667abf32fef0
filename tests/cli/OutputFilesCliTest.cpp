// The files quorvex-cli writes for the user: written whole through a
// temporary file and renamed, never through a symbolic link or into a FIFO;
// and output to a reader that went away is a failure, not a silent success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "CliRunner.h"

namespace quorvex::test {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

TEST(CliOutputFiles, FormsAreWrittenWholeNeverThroughALinkOrIntoAPipe) {
    const fs::path dir = fs::temp_directory_path() / ("quorvex-output-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string certificate = std::string(QUORVEX_TEST_DATA_DIR) + "/forms/cert-plain.pem";
    const fs::path victim = dir / "victim.txt";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, dir / "link.html");
    ASSERT_EQ(::mkfifo((dir / "fifo.html").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.html");
    const fs::path existing = dir / "existing.html";
    std::ofstream(existing) << "old";
    ::chmod(existing.c_str(), 0640);
    const std::set<std::string> before = namesIn(dir);

    struct Case {
        fs::path target;
        const char* why;
    } refused[] = {
        {dir / "link.html", "это символическая ссылка"},
        {dir / "fifo.html", "это не обычный файл (канал или устройство)"},
        {dir / "folder.html", "это папка"},
        {dir / "absent" / "form.html", "папка не существует"},
    };
    for (const auto& c : refused) {
        for (const char* option : {"--html", "--xml"}) {
            std::vector<std::string> args = {"render", "--certificate", certificate};
            const fs::path other = dir / "other.html";
            if (std::string(option) == "--xml") args.insert(args.end(), {"--html", other.string()});
            args.insert(args.end(), {option, c.target.string()});
            const CliRun run = runCli(args);
            EXPECT_EQ(run.exitCode, 1) << option << " " << c.target;
            EXPECT_NE(run.err.find("Не удалось записать файл " + c.target.string() + ": " + c.why),
                      std::string::npos)
                << run.err;
            fs::remove(other);
        }
    }
    EXPECT_EQ(contentOf(victim), "keep");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.html"));

    // A regular file is replaced whole and keeps its mode; a new one is made.
    const CliRun run = runCli({"render", "--certificate", certificate, "--html", existing.string(), "--xml",
                               (dir / "form.xml").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(contentOf(existing), "old");
    EXPECT_NE(contentOf(existing).find("<"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing is left besides what was asked for: no temporary files.
    std::set<std::string> after = before;
    after.insert("form.xml");
    EXPECT_EQ(namesIn(dir), after);
    fs::remove_all(dir);
}

TEST(CliOutputFiles, OutputToAReaderThatWentAwayIsAFailure) {
    const std::string certificate = std::string(QUORVEX_TEST_DATA_DIR) + "/forms/cert-plain.pem";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);  // the reader is gone before the first byte
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDERR_FILENO);
        ::execl(QUORVEX_CLI_PATH, QUORVEX_CLI_PATH, "thumbprint", certificate.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Not killed by SIGPIPE, and not a success either.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace quorvex::test
