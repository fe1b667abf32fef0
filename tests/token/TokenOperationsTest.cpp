/*
 * Exercises the token layer against software tokens made by SoftTokenFixture: field trimming and
 * case folding, reading and listing tokens of each family, and the PIN login of TokenSession. The
 * fixture creates tokens from command-line style options and changes their state with key=value
 * settings. Each test then loads a PKCSConnector on a family's library path and reads or logs in
 * through it. Login is driven by ScriptedInteraction, which hands out queued PINs and records
 * every prompt text. Each case therefore checks both the result code and the exact sequence of
 * prompts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "support/ScriptedInteraction.h"
#include "support/SoftTokenFixture.h"
#include "support/TokenOutcome.h"
#include "token/TokenErrors.h"
#include "token/TokenOperations.h"

namespace quorvex {
namespace {

// trimField drops leading and trailing whitespace and control bytes and stops at an embedded NUL.
// The second row is built with an explicit length of 16, so the NUL and the garbage after it
// really reach the function.
TEST(TokenFields, TrimmingAndUpperCase) {
    const std::pair<std::string, std::string> fields[] = {
        {"  Rutoken ECP    ", "Rutoken ECP"}, {std::string("JaCarta\0garbage ", 16), "JaCarta"},
        {"\t\x01token\x1f", "token"},         {"                ", ""},
        {"Метка токена    ", "Метка токена"},
    };
    for (const auto& [raw, trimmed] : fields)
        EXPECT_EQ(trimField(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()), trimmed);
    EXPECT_EQ(upperCase("Rutoken ECP 0169552957"), "RUTOKEN ECP 0169552957");
    // Cyrillic letters, ё included, are raised to upper case, while ß is left unchanged.
    EXPECT_EQ(upperCase("токен ёж ß"), "ТОКЕН ЁЖ ß");
}

class Tokens : public ::testing::Test {
protected:
    // Loads the fixture's library for one family into a fresh connector. A failed load is
    // reported, but the connector is still returned.
    std::shared_ptr<PKCSConnector> load(TokenFamily family) {
        auto connector = std::make_shared<PKCSConnector>(tokens.libraryPath(family), family);
        EXPECT_TRUE(connector->load());
        return connector;
    }
    test::SoftTokenFixture tokens;
};

TEST_F(Tokens, ReadsEachFamilyWithItsSerialFormat) {
    tokens.createToken(TokenFamily::Rutoken, {"--serial", "0A1B2C3D", "--label", "Мой токен"});
    tokens.createToken(TokenFamily::JaCarta, {"--serial", "0A1B2C3D00112233"});
    tokens.createToken(TokenFamily::Esmart, {"--serial", "00ab12", "--memory", "unavailable"});
    ConnectorList list;
    ASSERT_TRUE(loadConnectors(list));
    TokenList found = enumerateTokens(list);
    ASSERT_EQ(found.size(), 3u);

    // The tokens were created as Rutoken, JaCarta, Esmart, but enumerateTokens returns them in
    // family order: JaCarta, Rutoken, Esmart.
    const tokenInfo& jacarta = *found[0];
    EXPECT_EQ(jacarta.family, TokenFamily::JaCarta);
    EXPECT_EQ(jacarta.model, "JaCarta GOST 2.0");
    EXPECT_EQ(jacarta.serialNumber, "0A1B2C3D00112233");
    // displayName is the model followed by the shown serial, all upper-cased; the Esmart row shows
    // this with its lower-case serial.
    EXPECT_EQ(jacarta.displayName, "JACARTA GOST 2.0 0A1B2C3D00112233");
    EXPECT_EQ(jacarta.freeMemory, 73728);
    EXPECT_EQ(jacarta.slotDescription, "Aladdin R.D. JaCarta 0");

    const tokenInfo& rutoken = *found[1];
    // Rutoken shows the reported hex serial as ten decimal digits: 0x0A1B2C3D is 169552957, shown
    // as 0169552957. JaCarta and Esmart show the serial as reported.
    EXPECT_EQ(rutoken.serialNumber, "0169552957");
    EXPECT_EQ(rutoken.displayName, "RUTOKEN ECP 0169552957");
    EXPECT_EQ(rutoken.label, "Мой токен");
    EXPECT_EQ(rutoken.slot, 0u);
    EXPECT_EQ(rutoken.algorithms, (std::set<GostAlgorithm>{kGost2001, kGost2012_256, kGost2012_512}));

    const tokenInfo& esmart = *found[2];
    EXPECT_EQ(esmart.serialNumber, "00ab12");
    EXPECT_EQ(esmart.displayName, "ESMART TOKEN 00AB12");
    // A token created with its memory unavailable reports -1 instead of a size.
    EXPECT_EQ(esmart.freeMemory, -1);
    unloadConnectors(list);
}

TEST_F(Tokens, AlgorithmSetComesFromTheSignatureMechanisms) {
    // Three tokens in slots 0 to 2 of one Rutoken library, each with its own mechanism list; slot
    // 3 stays empty.
    tokens.createToken(TokenFamily::Rutoken, {"--mechanisms", "0x1200,0x1202", "--serial", "1"});
    tokens.createToken(TokenFamily::Rutoken, {"--mechanisms", "0x1202,0xD4321008,0x1210", "--serial", "2"});
    tokens.createToken(TokenFamily::Rutoken, {"--mechanisms", "none", "--serial", "3"});
    auto connector = load(TokenFamily::Rutoken);
    EXPECT_EQ(readToken(*connector, 0)->algorithms, (std::set<GostAlgorithm>{kGost2001}));
    EXPECT_EQ(readToken(*connector, 1)->algorithms, (std::set<GostAlgorithm>{kGost2001, kGost2012_256}));
    // With no mechanisms at all, algorithms tests as false rather than holding an empty set.
    EXPECT_FALSE(readToken(*connector, 2)->algorithms);
    EXPECT_EQ(readToken(*connector, 3), nullptr);  // an empty slot
    // enumerateTokens leaves out the token without algorithms. The second listed token is
    // therefore the one in slot 1, whose serial 2 is padded to ten digits.
    TokenList listed = enumerateTokens({connector});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1]->serialNumber, "0000000002");
}

class Login : public Tokens {
protected:
    // Opens a session, logs in with the scripted PINs and reports the result.
    CK_RV loginWith(TokenFamily family, std::deque<std::optional<std::string>> pins, CK_SLOT_ID slot = 0) {
        // The connector is kept in the member rather than a local, so it stays loaded after the
        // session ends on return.
        connector = load(family);
        ui.pins = std::move(pins);
        TokenSession session(*connector, slot);
        EXPECT_TRUE(session.isOpen());
        // tokenOutcome reduces the login result to one CK_RV, which the tests compare with CKR_OK
        // for success.
        return test::tokenOutcome(session.login(ui));
    }
    // Reads the token information of slot 0 through a newly loaded connector; the test fails
    // unless the call returns CKR_OK.
    CK_TOKEN_INFO info(TokenFamily family) {
        auto c = load(family);
        CK_TOKEN_INFO out{};
        EXPECT_EQ(c->call(&CK_FUNCTION_LIST::C_GetTokenInfo, 0UL, &out), CKR_OK);
        return out;
    }
    std::shared_ptr<PKCSConnector> connector;
    test::ScriptedInteraction ui;
};

constexpr const char* kFirst = "Введите ПИН-код ключевого носителя";
const std::string kFinalWarning =
    "\nВнимание: после следующего неверного ПИН-кода ключевой носитель будет заблокирован.";

std::string serialOf(const CK_TOKEN_INFO& info, TokenFamily family) {
    return serialText(family, info);
}

// Each case builds its own fixture, so the refusal memory starts empty. The Rutoken factory PIN is
// 24681357.
TEST_F(Login, FactoryPinIsGuessedOnlyWhereItCannotCostATry) {
    struct Case {
        const char* what;
        std::vector<std::string> create;
        std::vector<std::string> set;
        bool refusedBefore;
        std::deque<std::optional<std::string>> pins;
        std::vector<std::string> prompts;
        CK_RV result;
        bool remembered;
    };
    // Without wrong PINs since the last good one, a final try, a lock or an earlier refusal, the
    // factory PIN is tried first. It either succeeds with no prompt, or fails and the serial is
    // remembered as refused before the holder is asked. A locked token ends login with no prompt
    // at all.
    const Case cases[] = {
        {"factory PIN", {}, {}, false, {}, {}, CKR_OK, false},
        {"changed PIN: one guess, then remembered",
         {"--user-pin", "11223344"},
         {},
         false,
         {"11223344"},
         {kFirst},
         CKR_OK,
         true},
        // The factory PIN would still work: a prompt proves it was not tried.
        {"wrong PINs since the last good one",
         {},
         {"user-pin-retries=9"},
         false,
         {"24681357"},
         {kFirst},
         CKR_OK,
         false},
        {"final try",
         {},
         {"user-pin-retries=1"},
         false,
         {"24681357"},
         {kFirst + kFinalWarning},
         CKR_OK,
         false},
        {"locked", {}, {"user-pin-retries=0"}, false, {}, {}, CKR_PIN_LOCKED, false},
        {"refused on this token before", {}, {}, true, {"24681357"}, {kFirst}, CKR_OK, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SoftTokenFixture own;
        std::string name = own.createToken(TokenFamily::Rutoken, c.create);
        if (!c.set.empty()) own.setToken(TokenFamily::Rutoken, name, c.set);
        auto tokenConnector =
            std::make_shared<PKCSConnector>(own.libraryPath(TokenFamily::Rutoken), TokenFamily::Rutoken);
        ASSERT_TRUE(tokenConnector->load());
        CK_TOKEN_INFO before{};
        // Token information read before login gives the serial under which a refusal is stored.
        ASSERT_EQ(tokenConnector->call(&CK_FUNCTION_LIST::C_GetTokenInfo, 0UL, &before), CKR_OK);
        const std::string serial = serialOf(before, TokenFamily::Rutoken);
        const FactoryPinMemory memory = FactoryPinMemory::forUser();
        // forUser places the memory file under the fixture's state folder, at
        // quorvex/factory-pin-refused.
        ASSERT_EQ(memory.file(),
                  std::filesystem::path(own.stateFolder()) / "quorvex" / "factory-pin-refused");
        // Marks this serial as refused in advance, as an earlier session would have.
        if (c.refusedBefore) memory.remember("rutoken", serial);

        test::ScriptedInteraction script;
        script.pins = c.pins;
        TokenSession session(*tokenConnector, 0);
        EXPECT_EQ(test::tokenOutcome(session.login(script)), c.result);
        EXPECT_EQ(script.pinPrompts, c.prompts);
        EXPECT_TRUE(script.pins.empty());
        // Refusals are kept per family command name and serial, so the same serial under jacarta
        // is refused in no case.
        EXPECT_EQ(memory.refused("rutoken", serial), c.remembered);
        EXPECT_FALSE(memory.refused("jacarta", serial));
        if (c.remembered) {
            struct stat file {};
            ASSERT_EQ(::stat(memory.file()->c_str(), &file), 0);
            // Once written, the memory file must allow reading and writing by its owner only.
            EXPECT_EQ(file.st_mode & 07777, 0600u);
        }
    }
}

// Whatever the token's own counter, login allows three prompts. Each failed answer lowers the
// count shown in the next prompt, and a wrong PIN length costs a prompt just like a wrong PIN.
TEST_F(Login, EveryAnswerButSuccessCostsOneOfThreeTries) {
    struct Case {
        const char* what;
        std::vector<std::string> create;
        std::vector<std::string> set;
        std::deque<std::optional<std::string>> pins;
        std::vector<std::string> prompts;
        CK_RV result;
    };
    const std::string two = "Неверный ПИН-код. Попыток: 2", one = "Неверный ПИН-код. Попыток: 1";
    const Case cases[] = {
        {"three wrong PINs",
         {"--max-retries", "10"},
         {},
         {"00000000", "00000001", "00000002"},
         {kFirst, two, one},
         CKR_PIN_INCORRECT},
        {"a PIN of the wrong length is asked again",
         {},
         {"login-checks-length=1"},
         {"12", "11223344"},
         {kFirst, two},
         CKR_OK},
        {"three wrong lengths",
         {},
         {"login-checks-length=1"},
         {"1", "2", "3"},
         {kFirst, two, one},
         CKR_PIN_LEN_RANGE},
        // Three tries on the token, one spent by the factory guess: the token's
        // final try is announced, and its lock ends the prompts.
        {"the token's last try",
         {"--max-retries", "3"},
         {},
         {"00000000", "00000001"},
         {kFirst, one + kFinalWarning},
         CKR_PIN_LOCKED},
        {"cancelled", {}, {}, {std::nullopt}, {kFirst}, CKR_CANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SoftTokenFixture own;
        auto create = c.create;
        // Every token gets user PIN 11223344, so the factory-PIN guess fails wherever it is made
        // and only scripted PINs can succeed.
        create.insert(create.end(), {"--user-pin", "11223344"});
        std::string name = own.createToken(TokenFamily::Rutoken, create);
        if (!c.set.empty()) own.setToken(TokenFamily::Rutoken, name, c.set);
        auto tokenConnector =
            std::make_shared<PKCSConnector>(own.libraryPath(TokenFamily::Rutoken), TokenFamily::Rutoken);
        ASSERT_TRUE(tokenConnector->load());
        test::ScriptedInteraction script;
        script.pins = c.pins;
        TokenSession session(*tokenConnector, 0);
        EXPECT_EQ(test::tokenOutcome(session.login(script)), c.result);
        EXPECT_EQ(script.pinPrompts, c.prompts);
        // Every scripted answer must have been asked for.
        EXPECT_TRUE(script.pins.empty());
    }
}

TEST_F(Login, RemovedTokenEndsThePrompts) {
    // The holder pulls the token out while the prompt is open.
    class Pulling : public test::ScriptedInteraction {
    public:
        explicit Pulling(std::function<void()> pull) : pull_(std::move(pull)) {}
        // Removes the token just before each answer is handed back, so the first PIN reaches a
        // token that is already gone.
        std::optional<std::string> askPin(std::string_view caption, std::string_view prompt) override {
            pull_();
            return ScriptedInteraction::askPin(caption, prompt);
        }

    private:
        std::function<void()> pull_;
    };
    std::string name = tokens.createToken(TokenFamily::Rutoken, {"--user-pin", "11223344"});
    connector = load(TokenFamily::Rutoken);
    Pulling pulling([&] { tokens.remove(TokenFamily::Rutoken, name); });
    // Three PINs are scripted, but after removal only the first prompt may appear.
    pulling.pins = {"11223344", "11223344", "11223344"};
    TokenSession session(*connector, 0);
    const CK_RV rv = test::tokenOutcome(session.login(pulling));
    // Any of four removal or session codes is accepted as the outcome.
    EXPECT_TRUE(rv == CKR_DEVICE_REMOVED || rv == CKR_TOKEN_NOT_PRESENT || rv == CKR_SESSION_CLOSED ||
                rv == CKR_SESSION_HANDLE_INVALID)
        << std::hex << rv;
    EXPECT_EQ(pulling.pinPrompts.size(), 1u);
}

// Esmart keeps its factory PIN, so login succeeds with no scripted PIN.
TEST_F(Login, SessionEndsLoggedOutAndClosed) {
    tokens.createToken(TokenFamily::Esmart);
    connector = load(TokenFamily::Esmart);
    {
        TokenSession session(*connector, 0);
        ASSERT_EQ(test::tokenOutcome(session.login(ui)), CKR_OK);
        CK_TOKEN_INFO during{};
        ASSERT_EQ(connector->call(&CK_FUNCTION_LIST::C_GetTokenInfo, 0UL, &during), CKR_OK);
        // While the session lives the token counts one session. Leaving the scope must log out and
        // close it, bringing the count back to zero.
        EXPECT_EQ(during.ulSessionCount, 1u);
    }
    CK_TOKEN_INFO after{};
    ASSERT_EQ(connector->call(&CK_FUNCTION_LIST::C_GetTokenInfo, 0UL, &after), CKR_OK);
    EXPECT_EQ(after.ulSessionCount, 0u);

    // Slot 3 holds no token, so the session does not open, and both opened() and login report
    // CKR_TOKEN_NOT_PRESENT.
    TokenSession nowhere(*connector, 3);
    EXPECT_FALSE(nowhere.isOpen());
    EXPECT_EQ(test::tokenOutcome(nowhere.opened()), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(test::tokenOutcome(nowhere.login(ui)), CKR_TOKEN_NOT_PRESENT);
    // loginUser with a null first argument must not report success.
    EXPECT_NE(test::tokenOutcome(loginUser(nullptr, 1, ui)), CKR_OK);
}

}  // namespace
}  // namespace quorvex
