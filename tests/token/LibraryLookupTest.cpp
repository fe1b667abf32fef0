#include "token/LibraryLookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/SoftTokenFixture.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// A p11-kit configuration of our own: a user and a system module folder, a
// module path for relative names and one library folder, all under the
// fixture's temporary root.
class LibraryLookup : public ::testing::Test {
protected:
    void SetUp() override {
        base = tokens.root() + "/lookup";
        for (const char* dir : {"user", "system", "modules", "libs", "elsewhere"})
            fs::create_directories(base + "/" + dir);
        paths.p11kitModuleFolders = {base + "/user", base + "/system"};
        paths.p11kitModulePath = base + "/modules";
        paths.libraryFolders = {base + "/libs"};
        ::unsetenv(traitsOf(TokenFamily::Rutoken).libraryVariable);
    }
    void moduleFile(const std::string& folder, const std::string& name, const std::string& module) {
        std::ofstream(base + "/" + folder + "/" + name)
            << "# registered by the maker\nmodule: " << module << "\ncritical: no\n";
    }
    // A working copy of the software token under the maker's file name.
    void install(const std::string& path) {
        fs::copy_file(tokens.libraryPath(TokenFamily::Rutoken), path, fs::copy_options::overwrite_existing);
    }

    test::SoftTokenFixture tokens;
    std::string base;
    LibrarySearchPaths paths;
};

TEST_F(LibraryLookup, OrderIsVariableP11KitFoldersThenLoader) {
    moduleFile("user", "rutoken.module", base + "/elsewhere/librtpkcs11ecp.so");
    moduleFile("system", "a-rutoken.module", "librtpkcs11ecp.so");  // relative: the module path
    moduleFile("system", "opensc.module", base + "/elsewhere/opensc-pkcs11.so");
    moduleFile("system", "notes.txt", base + "/elsewhere/librtpkcs11ecp-old.so");
    std::vector<std::string> files, origins;
    for (const auto& c : libraryCandidates(TokenFamily::Rutoken, paths)) {
        files.push_back(c.file);
        origins.push_back(c.origin);
    }
    const std::vector<std::string> wanted = {base + "/elsewhere/librtpkcs11ecp.so",
                                             base + "/modules/librtpkcs11ecp.so",
                                             base + "/libs/librtpkcs11ecp.so",
                                             "/opt/aktivco/rutokenecp/x86_64/librtpkcs11ecp.so",
                                             "/opt/aktivco/rutokenecp/amd64/librtpkcs11ecp.so",
                                             "librtpkcs11ecp.so"};
    EXPECT_EQ(files, wanted);
    EXPECT_EQ(origins.front(), "p11-kit: " + base + "/user/rutoken.module");
    EXPECT_EQ(origins.back(), "loader");

    // The variable, when set, is the only place; empty, the family is not installed.
    ::setenv(traitsOf(TokenFamily::Rutoken).libraryVariable, "/some/where/lib.so", 1);
    auto only = libraryCandidates(TokenFamily::Rutoken, paths);
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].file, "/some/where/lib.so");
    EXPECT_EQ(only[0].origin, "QUORVEX_PKCS11_RUTOKEN");
    ::setenv(traitsOf(TokenFamily::Rutoken).libraryVariable, "", 1);
    EXPECT_TRUE(libraryCandidates(TokenFamily::Rutoken, paths).empty());
}

TEST_F(LibraryLookup, FirstCandidateThatLoadsWinsAndTheReportSaysWhich) {
    tokens.createToken(TokenFamily::Rutoken);
    // The user's module points at a file that is gone; the system's at a
    // working library; the library folder holds another one.
    moduleFile("user", "rutoken.module", base + "/elsewhere/librtpkcs11ecp.so");
    moduleFile("system", "rutoken.module", "librtpkcs11ecp.so");
    install(base + "/modules/librtpkcs11ecp.so");
    install(base + "/libs/librtpkcs11ecp.so");
    std::shared_ptr<PKCSConnector> connector;
    LibraryLoad load = loadFamilyLibrary(TokenFamily::Rutoken, paths, connector);
    ASSERT_TRUE(load.loaded) << load.reason;
    ASSERT_TRUE(connector);
    EXPECT_EQ(load.file, base + "/modules/librtpkcs11ecp.so");
    EXPECT_EQ(connector->libraryName(), load.file);
    EXPECT_EQ(load.origin, "p11-kit: " + base + "/system/rutoken.module");
    connector.reset();

    // Without p11-kit modules the library folder is next.
    fs::remove(base + "/system/rutoken.module");
    load = loadFamilyLibrary(TokenFamily::Rutoken, paths, connector);
    EXPECT_EQ(load.file, base + "/libs/librtpkcs11ecp.so");
    EXPECT_EQ(load.origin, "folder");
    connector.reset();

    // Nothing usable: why, naming the file that was there.
    fs::remove(base + "/libs/librtpkcs11ecp.so");
    std::ofstream(base + "/libs/librtpkcs11ecp.so") << "not a library";
    load = loadFamilyLibrary(TokenFamily::Rutoken, paths, connector);
    EXPECT_FALSE(load.loaded);
    EXPECT_FALSE(connector);
    EXPECT_EQ(load.file, base + "/elsewhere/librtpkcs11ecp.so");  // the user's module, gone
    EXPECT_NE(load.reason.find("librtpkcs11ecp.so"), std::string::npos) << load.reason;
    const std::string line = libraryLoadText(load);
    EXPECT_EQ(line.rfind("Библиотека токенов Рутокен: не загружена, ", 0), 0u) << line;
}

}  // namespace
}  // namespace quorvex
