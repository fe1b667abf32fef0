// One row per token family: what every layer must make of it. A family added
// to the traits table needs its row here, or the first test fails.
#include "common/TokenFamily.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "request/RequestExtensions.h"
#include "token/LibraryLookup.h"
#include "token/TokenOperations.h"
#include "wizard/CreateRequestCommand.h"

namespace quorvex {
namespace {

// Expected facts for one family. serialReported is the raw serial written into CK_TOKEN_INFO, and
// serialShown is what serialText must make of it. library is the bare file name that must come
// last among the candidates.
struct Family {
    TokenFamily family;
    const char* command;
    const char* display;
    const char* journal;  // journals already written carry it
    const char* variable;
    const char* library;
    const char* factoryPin;  // the tokens leave the factory with it
    const char* serialReported;
    const char* serialShown;
    const char* carrierType;  // "" when a description cannot demand the family
    const char* signingTool;  // for a token whose model and version are unknown
};

// Rows must follow the order of tokenFamilies(), which the first test checks entry by entry.
const Family kFamilies[] = {
    {TokenFamily::JaCarta, "jacarta", "JaCarta", "JaCarta", "QUORVEX_PKCS11_JACARTA", "libjcPKCS11-2.so",
     "1357924680", "0A1B2C3D00112233", "0A1B2C3D00112233", "SCARD_TYPE_JACARTA_PRO",
     "«Криптотокен» в составе изделия «JaCarta ГОСТ»"},
    {TokenFamily::Rutoken, "rutoken", "Рутокен", "Rutoken", "QUORVEX_PKCS11_RUTOKEN", "librtpkcs11ecp.so",
     "24681357", "0A1B2C3D", "0169552957", "SCARD_TYPE_RUTOKEN_ECP", "«Рутокен ЭЦП 3.0»"},
    {TokenFamily::Esmart, "esmart", "ESMART", "ESMART", "QUORVEX_PKCS11_ESMART", "libisbc_pkcs11_main.so",
     "24681357", "00ab12", "00ab12", "", "«ESMART Token ГОСТ на базе отечественной микросхемы MIK51SC72DV6»"},
};

TEST(TokenFamilies, EveryRowHasItsTestRowInLoadingOrder) {
    const auto rows = tokenFamilies();
    ASSERT_EQ(rows.size(), std::size(kFamilies));
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].family, kFamilies[i].family) << i;
}

TEST(TokenFamilies, EachLayerReadsItsFactsFromTheRow) {
    LibrarySearchPaths nowhere;
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.command);
        const TokenFamilyTraits& row = traitsOf(f.family);
        // Lookups by enum and by command name must return the very row traitsOf gives, compared by
        // address.
        EXPECT_EQ(findTokenFamily(f.family), &row);
        EXPECT_EQ(familyByCommandName(f.command), &row);
        EXPECT_EQ(row.journalName, f.journal);
        EXPECT_EQ(row.factoryPin, f.factoryPin);

        CK_TOKEN_INFO info{};
        // serialNumber is a fixed-size field padded with spaces. The reported text is copied over
        // a blank field with no terminator, as a library would fill it.
        std::memset(info.serialNumber, ' ', sizeof info.serialNumber);
        std::memcpy(info.serialNumber, f.serialReported, std::strlen(f.serialReported));
        EXPECT_EQ(serialText(f.family, info), f.serialShown);

        EXPECT_EQ(signingToolText(f.family, std::nullopt, std::nullopt), f.signingTool);

        // A family with a carrier type accepts only itself. The empty carrier type in the ESMART
        // row accepts every family.
        for (const Family& other : kFamilies)
            EXPECT_EQ(carrierTypeAccepted(std::string(f.carrierType), other.family),
                      !*f.carrierType || other.family == f.family)
                << other.command;

        ::unsetenv(f.variable);
        // With the variable unset and default search paths, the last candidate is the bare file
        // name, left to the system loader.
        const auto candidates = libraryCandidates(f.family, nowhere);
        ASSERT_FALSE(candidates.empty());
        EXPECT_EQ(candidates.back().file, f.library);
        EXPECT_EQ(candidates.back().origin, "loader");

        ::setenv(f.variable, "", 1);
        // An empty variable counts as not installed. The load fails, and its text names the
        // display name and the empty variable.
        std::shared_ptr<PKCSConnector> connector;
        const LibraryLoad load = loadFamilyLibrary(f.family, nowhere, connector);
        EXPECT_EQ(libraryLoadText(load), std::string("Библиотека токенов ") + f.display +
                                             ": не загружена, не установлена (" + f.variable + " пуста)");
        ::unsetenv(f.variable);
    }
}

// Name matching is exact, so a different case, a trailing space, the empty string and unknown
// names all give null. The numbers 0, -1 and the family count plus one give neither a row nor a
// signing-tool text.
TEST(TokenFamilies, NamesAndNumbersOfNoFamily) {
    for (const char* name : {"", "JaCarta", "rutoken ", "unknown"})
        EXPECT_EQ(familyByCommandName(name), nullptr) << name;
    for (int number : {0, -1, static_cast<int>(tokenFamilies().size()) + 1}) {
        EXPECT_EQ(findTokenFamily(static_cast<TokenFamily>(number)), nullptr) << number;
        EXPECT_EQ(signingToolText(static_cast<TokenFamily>(number), std::nullopt, std::nullopt),
                  std::nullopt);
    }
}

}  // namespace
}  // namespace quorvex
