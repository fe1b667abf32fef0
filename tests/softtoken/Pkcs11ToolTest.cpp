// OpenSC's pkcs11-tool, a client written by others, against the software
// token: it must list, log in, generate GOST keys, sign and pass its own tests.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "support/SoftTokenFixture.h"

namespace quorvex {
namespace {

// The tool is looked for only at this fixed path; SetUp skips every test when it is not executable
// there.
constexpr const char* kTool = "/usr/bin/pkcs11-tool";

// An instrumented module can only be loaded into an uninstrumented program
// when the sanitizer runtime is preloaded.
std::string sanitizerPreload() {
    // __asan_init resolves only when this test binary is built with AddressSanitizer. dladdr then
    // names the shared object that defines it, and that object is preloaded into the tool.
    // Otherwise the prefix is empty.
    void* init = dlsym(RTLD_DEFAULT, "__asan_init");
    Dl_info info{};
    if (!init || !dladdr(init, &info) || !info.dli_fname) return "";
    // Leak reports are off for the child, and the link order check is disabled because the runtime
    // comes in by preload.
    return std::string("LD_PRELOAD=") + info.dli_fname +
           " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 ";
}

class Pkcs11Tool : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kTool, X_OK) != 0) GTEST_SKIP() << "pkcs11-tool is not installed";
        // The serial given here is the one the listing test looks for.
        tokens.createToken(TokenFamily::Rutoken, {"--serial", "0A1B2C3D"});
    }

    // Runs pkcs11-tool on the Rutoken module copy; exit code and all output.
    int tool(const std::string& args, std::string& output) {
        // The module path is single-quoted for the shell, and 2>&1 folds the tool's errors into
        // the output shown on failure.
        std::string command = sanitizerPreload() + kTool + " --module '" +
                              tokens.libraryPath(TokenFamily::Rutoken) + "' " + args + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return -1;
        output.clear();
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        int status = ::pclose(pipe);
        // -1 covers a failed popen or pclose and a child ended by a signal; otherwise this is the
        // tool's own exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    test::SoftTokenFixture tokens;
};

TEST_F(Pkcs11Tool, ListsSlotsTokensAndMechanisms) {
    std::string out;
    ASSERT_EQ(tool("--list-slots", out), 0) << out;
    // The runs of blanks follow the tool's column layout, and the values follow the token's padded
    // model and serial fields.
    EXPECT_NE(out.find("token model        : Rutoken ECP"), std::string::npos) << out;
    EXPECT_NE(out.find("serial num         : 0A1B2C3D"), std::string::npos) << out;
    ASSERT_EQ(tool("--list-mechanisms", out), 0) << out;
    for (const char* m :
         {"GOSTR3410-KEY-PAIR-GEN", "GOSTR3410-WITH-GOSTR3411-12-256", "GOSTR3410-WITH-GOSTR3411-12-512"})
        EXPECT_NE(out.find(m), std::string::npos) << m << "\n" << out;
}

TEST_F(Pkcs11Tool, LogsInGeneratesKeysAndSigns) {
    std::string out;
    // A wrong PIN must make the tool exit non-zero before the right one is tried.
    EXPECT_NE(tool("--login --pin 11111111 --list-objects", out), 0);
    ASSERT_EQ(tool("--login --pin 24681357 --list-objects", out), 0) << out;

    std::string data = tokens.root() + "/data.bin";
    std::ofstream(data) << "request to be signed";
    struct Case {
        const char* keyType;
        const char* id;
        const char* mechanism;
        std::size_t signatureSize;
    };
    // The signature size is twice the key length in bytes: 64 for the 256-bit key and 128 for the
    // 512-bit key.
    for (const Case& c : {Case{"GOSTR3410-2012-256:B", "01", "GOSTR3410-WITH-GOSTR3411-12-256", 64},
                          Case{"GOSTR3410-2012-512:A", "02", "GOSTR3410-WITH-GOSTR3411-12-512", 128}}) {
        SCOPED_TRACE(c.keyType);
        ASSERT_EQ(tool(std::string("--login --pin 24681357 --keypairgen --key-type ") + c.keyType + " --id " +
                           c.id + " --label key" + c.id,
                       out),
                  0)
            << out;
        std::string signature = tokens.root() + "/sig" + c.id;
        ASSERT_EQ(tool(std::string("--login --pin 24681357 --sign --id ") + c.id + " -m " + c.mechanism +
                           " -i " + data + " -o " + signature,
                       out),
                  0)
            << out;
        // The file is opened at its end, so tellg gives its size.
        std::ifstream in(signature, std::ios::binary | std::ios::ate);
        EXPECT_EQ(static_cast<std::size_t>(in.tellg()), c.signatureSize);
        ASSERT_EQ(tool(std::string("--login --pin 24681357 --verify --id ") + c.id + " -m " + c.mechanism +
                           " -i " + data + " --signature-file " + signature,
                       out),
                  0)
            << out;
        EXPECT_NE(out.find("Signature is valid"), std::string::npos) << out;
    }
}

TEST_F(Pkcs11Tool, OwnTestRunsPass) {
    std::string out;
    // A key pair is made first, so the token holds a key when the tool's self test runs.
    ASSERT_EQ(tool("--login --pin 24681357 --keypairgen --key-type GOSTR3410-2012-256:A --id 03", out), 0)
        << out;
    ASSERT_EQ(tool("--login --pin 24681357 --test", out), 0) << out;
    EXPECT_NE(out.find("No errors"), std::string::npos) << out;
    // Threads that initialise and read the library, slot and token information
    // and open sessions at the same time.
    ASSERT_EQ(tool("--test-threads ILGISLT0 --test-threads ILGISLT0 --test-threads ILGISLT0", out), 0) << out;
    EXPECT_NE(out.find("all threads have ended with CKR_OK"), std::string::npos) << out;
}

}  // namespace
}  // namespace quorvex
