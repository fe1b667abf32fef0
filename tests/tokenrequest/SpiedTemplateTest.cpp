// OpenSC's pkcs11-spy between the wizard and the software token: what the
// token is asked for, as an outsider logs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TokenRequestSupport.h"
#include "crypto/GostEngine.h"
#include "token/RequestAssembly.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quorvex {
namespace {

constexpr const char* kSpy = "/usr/lib/x86_64-linux-gnu/pkcs11-spy.so";

TEST(SpiedTemplate, PrivateKeyIsAskedSensitiveAndNotExtractable) {
    if (::access(kSpy, R_OK) != 0) GTEST_SKIP() << "pkcs11-spy is not installed";
    ASSERT_NE(gostEngine(), nullptr);
    test::SoftTokenFixture tokens;
    tokens.createToken(TokenFamily::Rutoken);
    const std::string log = tokens.root() + "/spy.log";
    ::setenv("PKCS11SPY", tokens.libraryPath(TokenFamily::Rutoken).c_str(), 1);
    ::setenv("PKCS11SPY_OUTPUT", log.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    // The spy keeps some of its own allocations to the end; they are not ours.
    __lsan::ScopedDisabler spyAllocations;
#endif
    {
        PKCSConnector connector(kSpy, TokenFamily::Rutoken);
        ASSERT_TRUE(connector.load());
        ASSERT_TRUE(readToken(connector, 0));
        test::ScriptedInteraction ui;
        RequestKeys keys;
        auto request =
            createSignedRequest(ui, connector, 0, kGost2012_256, test::sampleContent(),
                                "KWQ-000123-001-240301-0905-5003006009-11122233344-4D3C2B1A", keys);
        EXPECT_TRUE(request) << std::hex << request.error().value;
    }
    ::unsetenv("PKCS11SPY");
    ::unsetenv("PKCS11SPY_OUTPUT");

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string spied = text.str();
    // The private template of C_GenerateKeyPair, up to the call's end.
    const auto call = spied.find("C_GenerateKeyPair");
    ASSERT_NE(call, std::string::npos) << spied.substr(0, 2000);
    const auto privateTemplate = spied.find("pPrivateKeyTemplate", call);
    ASSERT_NE(privateTemplate, std::string::npos);
    const auto end = spied.find("Returned:", privateTemplate);
    const std::string part = spied.substr(privateTemplate, end - privateTemplate);
    auto line = [&part](const std::string& attribute) {
        auto at = part.find(attribute);
        if (at == std::string::npos) return std::string();
        return part.substr(at, part.find('\n', at) - at);
    };
    EXPECT_NE(line("CKA_SENSITIVE").find("True"), std::string::npos) << part;
    EXPECT_NE(line("CKA_EXTRACTABLE").find("False"), std::string::npos) << part;
}

}  // namespace
}  // namespace quorvex
