// The listing verbs' --json output: one array, one object per entry, texts
// escaped so that names with quotes or control characters stay valid.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "CliRunner.h"
#include "support/SoftTokenFixture.h"

namespace quorvex::test {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Uninstalling the JaCarta and Esmart families leaves no token to list, and the empty listing must
// still be a JSON array: exactly [] and a newline.
TEST(ListingJson, TokensAndStoreAsArrays) {
    SoftTokenFixture tokens;
    tokens.uninstall(TokenFamily::JaCarta);
    tokens.uninstall(TokenFamily::Esmart);
    auto none = runCli({"tokens", "--json"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "[]\n");

    // The label's double quotes are expected back escaped as \" inside the string, and memory
    // given as unavailable is expected as a JSON null rather than a number.
    tokens.createToken(TokenFamily::Rutoken, {"--slot", "0", "--serial", "0A1B2C3D", "--label",
                                              "Мой \"ключ\"", "--memory", "unavailable"});
    auto listed = runCli({"tokens", "--json"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out.front(), '[');
    // 0x0A1B2C3D is 169552957 in decimal, which the expected name carries after a leading zero.
    EXPECT_TRUE(contains(listed.out, "\"name\": \"RUTOKEN ECP 0169552957\"")) << listed.out;
    EXPECT_TRUE(contains(listed.out, "\"label\": \"Мой \\\"ключ\\\"\"")) << listed.out;
    EXPECT_TRUE(contains(listed.out, "\"freeMemory\": null")) << listed.out;
    EXPECT_TRUE(contains(listed.out, "\"algorithms\": [\"gost2001\", \"gost2012-256\", \"gost2012-512\"]"))
        << listed.out;

    // The test never creates this folder, yet store list is expected to exit 0 with an empty
    // array; the variable is unset right after that one run.
    const auto store =
        std::filesystem::temp_directory_path() / ("quorvex-empty-store-" + std::to_string(getpid()));
    ::setenv("QUORVEX_PERSONAL_STORE", store.c_str(), 1);
    auto empty = runCli({"store", "list", "--json"});
    ::unsetenv("QUORVEX_PERSONAL_STORE");
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "[]\n");
}

}  // namespace
}  // namespace quorvex::test
