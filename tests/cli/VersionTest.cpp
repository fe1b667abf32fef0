// Both programs print one version text, the one the build generates; the
// desktop program answers without a display.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CliRunner.h"
#include "common/BuildVersion.h"

namespace quorvex::test {
namespace {

const std::string kExpected = std::string(kVersionText) + "\n";

TEST(Version, CliPrintsTheBuildVersion) {
    auto run = runCli({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kExpected);
    EXPECT_NE(kVersionText.find(kProgramVersion), std::string_view::npos);
}

#ifdef QUORVEX_GUI_PATH
// Runs the desktop program with no display at all and returns its output.
std::string desktopOutput(const std::string& option, int& status) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                std::string(QUORVEX_GUI_PATH) + "' " + option;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    if (!pipe) return out;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    status = ::pclose(pipe);
    return out;
}

TEST(Version, DesktopProgramAnswersWithoutADisplay) {
    int status = -1;
    EXPECT_EQ(desktopOutput("--version", status), kExpected);
    EXPECT_EQ(status, 0);
    const std::string help = desktopOutput("--help", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(help.find("Использование: quorvex"), std::string::npos) << help;
    // Russian like everything else the program prints.
    EXPECT_EQ(help.find("Usage"), std::string::npos) << help;
}
#endif

}  // namespace
}  // namespace quorvex::test
