/*
 * Helpers for the token-request tests. TokenUnderTest creates a software token through its
 * SoftTokenFixture, places it in slot 0, loads a PKCSConnector for that family's library and reads
 * the token into it. Its objects and swapToken methods then work on the same name and slot through
 * the fixture's tokenctl, remove and createToken calls. The free functions build a fixed sample
 * RequestContent, run a shell command with its output captured, and write bytes to a fresh
 * temporary file.
 */
#include "TokenRequestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvex::test {

TokenUnderTest::TokenUnderTest(TokenFamily family, const std::vector<std::string>& createArgs)
    : family_(family) {
    std::vector<std::string> args = createArgs;
    // The slot arguments are added after the caller's own, so the token sits in slot 0, the same
    // value slot_ starts with.
    args.insert(args.end(), {"--slot", "0"});
    name_ = fixture_.createToken(family, args);
    connector_ = std::make_shared<PKCSConnector>(fixture_.libraryPath(family), family);
    // Failures here are EXPECTs, not ASSERTs, so construction carries on and the test records
    // them.
    EXPECT_TRUE(connector_->load());
    EXPECT_TRUE(readToken(*connector_, slot_)) << "the token cannot be read";
}

TokenUnderTest::~TokenUnderTest() {
    // The body runs before any member is destroyed, so the library is released while the fixture's
    // token still exists.
    connector_->unload();
}

std::vector<std::string> TokenUnderTest::objects(const std::string& objectClass) const {
    std::string out;
    EXPECT_EQ(fixture_.tokenctl(family_, {"objects", "--name", name_}, &out), 0);
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // number, class, label, id, size
        std::istringstream fields(line);
        std::string number, cls, label, id;
        std::getline(fields, number, '\t');
        std::getline(fields, cls, '\t');
        std::getline(fields, label, '\t');
        std::getline(fields, id, '\t');
        // An empty objectClass keeps every line. Otherwise only lines whose class field equals it
        // exactly are kept.
        if (objectClass.empty() || cls == objectClass) lines.push_back(cls + "\t" + label + "\t" + id);
    }
    return lines;
}

void TokenUnderTest::swapToken() {
    fixture_.remove(family_, name_);
    // The replacement goes into the same slot with no other options, and name_ takes its new name.
    // The connector is not reloaded here.
    name_ = fixture_.createToken(family_, {"--slot", std::to_string(slot_)});
}

RequestContent sampleContent() {
    RequestContent content;
    content.tokenDescription = "Rutoken ECP 0169552957";
    content.subject = parseNameString(std::optional<std::string>(
        "2.5.4.3=\"ООО \"\"Ромашка\"\"\",2.5.4.4=Иванов,2.5.4.42=Иван Иванович,2.5.4.6=RU,2.5.4.8=77 г. "
        "Москва,"
        "2.5.4.7=Москва,1.2.840.113549.1.9.1=ivanov@example.ru,1.2.643.100.1=1027700132195,"
        "1.2.643.100.4=5003006009,1.2.643.3.131.1.1=500300600901,1.2.643.100.3=11122233344,"
        "1.2.840.113549.1.9.2=INN=5003006009/KPP=500301001/OGRN=1027700132195"));
    content.eku = std::vector<std::string>{"1.3.6.1.5.5.7.3.4", "1.3.6.1.5.5.7.3.2", "1.2.643.2.2.34.6"};
    content.certStartDate = "2024-03-01 09:05:00+03:00";
    content.certPeriod = "1 Years";
    content.policyLevel = "KC2";
    content.templateOid = "1.2.643.6.3.1.1";
    content.identificationKind = 0;
    content.altName = parseNameString(std::optional<std::string>("2.5.4.3=Иванов Иван,2.5.4.6=RU"));
    return content;
}

int runCommand(const std::string& command, std::string& output) {
    output.clear();
    // stderr is redirected into the pipe, so output holds both streams in the order they arrived.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // Only a normal exit yields the command's status; ending by a signal gives -1, the same as a
    // failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string writeTemporary(const std::string& bytes, const std::string& suffix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("quorvex-test-XXXXXX" + suffix)).string();
    // mkstemps fills the six X's in place and keeps the suffix at the end, so pattern becomes the
    // created file's path.
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    // The path is returned even if creation failed; in that case the EXPECT above has already
    // marked the test as failed.
    return pattern;
}

}  // namespace quorvex::test
