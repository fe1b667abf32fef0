/*
 * Runs the render verb of the built command-line tool as a child process and checks its exit
 * codes, output files and error text. It is compiled only when QUORVEX_CLI_PATH is defined. SetUp
 * creates a folder in the temporary directory named by the process id, and TearDown removes it.
 * run builds a shell command with an offscreen Qt platform and leak detection off, discards stdout
 * and writes stderr to a file in that folder. In these cases, exit code 0 means written, 2 a wrong
 * set of options and 1 an input that could not be used.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "FormsFixtures.h"

using quorvex::test::readFile;

namespace {

#ifdef QUORVEX_CLI_PATH
class RenderVerb : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("quorvex-render-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs the CLI with the arguments; returns its exit code.
    int run(const std::string& arguments) {
        // stderr goes to the same file each run and is overwritten, so a check of it sees only the
        // latest run.
        const std::string command = std::string("QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ") +
                                    QUORVEX_CLI_PATH + " render " + arguments + " >/dev/null 2>" +
                                    out("stderr");
        const int status = std::system(command.c_str());
        // -1 when the shell did not exit normally, for example when a signal ended it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string out(const std::string& name) const { return (folder_ / name).string(); }
    static std::string fixture(const std::string& name) {
        return std::string(QUORVEX_TEST_DATA_DIR) + "/forms/" + name;
    }

    std::filesystem::path folder_;
};

TEST_F(RenderVerb, WritesTheForms) {
    ASSERT_EQ(
        run("--request " + fixture("request.der") + " --html " + out("r.html") + " --xml " + out("r.xml")),
        0);
    // The XML output must match the stored form byte for byte.
    EXPECT_EQ(readFile(out("r.xml")), readFile(fixture("request.form.xml")));
    EXPECT_NE(readFile(out("r.html")).find("charset=windows-1251"), std::string::npos);

    ASSERT_EQ(run("--certificate " + fixture("cert-full.pem") + " --html " + out("c.html") + " --pdf " +
                  out("c.pdf")),
              0);
    // The PDF output is checked only for its "%PDF-" header.
    EXPECT_EQ(readFile(out("c.pdf")).substr(0, 5), "%PDF-");
}

TEST_F(RenderVerb, ReportsFailures) {
    // An input with no output option is rejected with code 2.
    EXPECT_EQ(run("--request " + fixture("request.der")), 2);
    // Giving both a request and a certificate is rejected with code 2.
    EXPECT_EQ(run("--request a --certificate b --html " + out("x.html")), 2);
    // A missing input file fails with code 1.
    EXPECT_EQ(run("--certificate " + out("missing.pem") + " --html " + out("x.html")), 1);
    EXPECT_EQ(run("--certificate " + fixture("request.der") + " --html " + out("x.html")), 1);
    EXPECT_NE(readFile(out("stderr")).find("Ошибка: Ошибка создания XML файла"), std::string::npos);
    // A failed rendering leaves no HTML file behind.
    EXPECT_FALSE(std::filesystem::exists(out("x.html")));

    // With --xml the unreadable input is still blamed, not the XML output.
    EXPECT_EQ(run("--certificate " + fixture("request.der") + " --html " + out("x.html") + " --xml " +
                  out("x.xml")),
              1);
    const std::string err = readFile(out("stderr"));
    EXPECT_NE(err.find("Ошибка: Ошибка создания XML файла"), std::string::npos) << err;
    // The output write failure text must not appear, because the input was what failed.
    EXPECT_EQ(err.find("Не удалось записать файл"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(out("x.xml")));
}
#endif

}  // namespace
