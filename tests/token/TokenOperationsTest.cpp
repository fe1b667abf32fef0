#include <gtest/gtest.h>

#include "support/ScriptedInteraction.h"
#include "support/SoftTokenFixture.h"
#include "support/TokenOutcome.h"
#include "token/TokenErrors.h"
#include "token/TokenOperations.h"

namespace quorvex {
namespace {

TEST(TokenFields, TrimmingAndUpperCase) {
    const std::pair<std::string, std::string> fields[] = {
        {"  Rutoken ECP    ", "Rutoken ECP"}, {std::string("JaCarta\0garbage ", 16), "JaCarta"},
        {"\t\x01token\x1f", "token"},         {"                ", ""},
        {"Метка токена    ", "Метка токена"},
    };
    for (const auto& [raw, trimmed] : fields)
        EXPECT_EQ(trimField(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()), trimmed);
    EXPECT_EQ(upperCase("Rutoken ECP 0169552957"), "RUTOKEN ECP 0169552957");
    EXPECT_EQ(upperCase("токен ёж ß"), "ТОКЕН ЁЖ ß");
}

class Tokens : public ::testing::Test {
protected:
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

    const tokenInfo& jacarta = *found[0];
    EXPECT_EQ(jacarta.family, TokenFamily::JaCarta);
    EXPECT_EQ(jacarta.model, "JaCarta GOST 2.0");
    EXPECT_EQ(jacarta.serialNumber, "0A1B2C3D00112233");
    EXPECT_EQ(jacarta.displayName, "JACARTA GOST 2.0 0A1B2C3D00112233");
    EXPECT_EQ(jacarta.freeMemory, 73728);
    EXPECT_EQ(jacarta.slotDescription, "Aladdin R.D. JaCarta 0");

    const tokenInfo& rutoken = *found[1];
    EXPECT_EQ(rutoken.serialNumber, "0169552957");
    EXPECT_EQ(rutoken.displayName, "RUTOKEN ECP 0169552957");
    EXPECT_EQ(rutoken.label, "Мой токен");
    EXPECT_EQ(rutoken.slot, 0u);
    EXPECT_EQ(rutoken.algorithms, (std::set<GostAlgorithm>{kGost2001, kGost2012_256, kGost2012_512}));

    const tokenInfo& esmart = *found[2];
    EXPECT_EQ(esmart.serialNumber, "00ab12");
    EXPECT_EQ(esmart.displayName, "ESMART TOKEN 00AB12");
    EXPECT_EQ(esmart.freeMemory, -1);
    unloadConnectors(list);
}

TEST_F(Tokens, AlgorithmSetComesFromTheSignatureMechanisms) {
    tokens.createToken(TokenFamily::Rutoken, {"--mechanisms", "0x1200,0x1202", "--serial", "1"});
    tokens.createToken(TokenFamily::Rutoken, {"--mechanisms", "0x1202,0xD4321008,0x1210", "--serial", "2"});
    tokens.createToken(TokenFamily::Rutoken, {"--mechanisms", "none", "--serial", "3"});
    auto connector = load(TokenFamily::Rutoken);
    EXPECT_EQ(readToken(*connector, 0)->algorithms, (std::set<GostAlgorithm>{kGost2001}));
    EXPECT_EQ(readToken(*connector, 1)->algorithms, (std::set<GostAlgorithm>{kGost2001, kGost2012_256}));
    EXPECT_FALSE(readToken(*connector, 2)->algorithms);
    EXPECT_EQ(readToken(*connector, 3), nullptr);  // an empty slot
    TokenList listed = enumerateTokens({connector});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1]->serialNumber, "0000000002");
}

class Login : public Tokens {
protected:
    // Opens a session, logs in with the scripted PINs and reports the result.
    CK_RV loginWith(TokenFamily family, std::deque<std::optional<std::string>> pins, CK_SLOT_ID slot = 0) {
        connector = load(family);
        ui.pins = std::move(pins);
        TokenSession session(*connector, slot);
        EXPECT_TRUE(session.isOpen());
        return test::tokenOutcome(session.login(ui));
    }
    CK_TOKEN_INFO info(TokenFamily family) {
        auto c = load(family);
        CK_TOKEN_INFO out{};
        EXPECT_EQ(c->call(&CK_FUNCTION_LIST::C_GetTokenInfo, 0UL, &out), CKR_OK);
        return out;
    }
    std::shared_ptr<PKCSConnector> connector;
    test::ScriptedInteraction ui;
};

TEST_F(Login, FactoryPinNeedsNoDialog) {
    for (TokenFamily family : {TokenFamily::Rutoken, TokenFamily::JaCarta, TokenFamily::Esmart}) {
        tokens.createToken(family);
        EXPECT_EQ(loginWith(family, {}), CKR_OK);
        EXPECT_TRUE(ui.pinPrompts.empty());
        EXPECT_EQ(info(family).flags & CKF_USER_PIN_COUNT_LOW, 0u);
    }
}

TEST_F(Login, ChangedPinIsAskedForAfterOneFactoryAttempt) {
    tokens.createToken(TokenFamily::Rutoken, {"--user-pin", "пароль12"});
    EXPECT_EQ(loginWith(TokenFamily::Rutoken, {"11111111", "пароль12"}), CKR_OK);
    EXPECT_EQ(ui.pinPrompts, (std::vector<std::string>{"Введите ПИН-код ключевого носителя",
                                                       "Неверный ПИН-код. Попыток: 2 или более"}));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Login, ThreeWrongPinsEndTheOperation) {
    // Ten tries on the token: the prompt never claims the last one.
    tokens.createToken(TokenFamily::JaCarta, {"--user-pin", "7777777777", "--max-retries", "10"});
    EXPECT_EQ(loginWith(TokenFamily::JaCarta, {"1", "2", "3", "7777777777"}), CKR_PIN_INCORRECT);
    EXPECT_EQ(ui.pinPrompts, (std::vector<std::string>{"Введите ПИН-код ключевого носителя",
                                                       "Неверный ПИН-код. Попыток: 2 или более",
                                                       "Неверный ПИН-код. Попыток: 2 или более"}));
    EXPECT_EQ(ui.pins.size(), 1u);  // the fourth answer was never asked for
}

TEST_F(Login, AttemptsLeftAreWhatTheTokenReports) {
    // Three tries on the token, one of them spent by the factory guess: after
    // the first wrong PIN the token says the next one is final.
    tokens.createToken(TokenFamily::Rutoken, {"--user-pin", "13572468", "--max-retries", "3"});
    EXPECT_EQ(loginWith(TokenFamily::Rutoken, {"1", "13572468"}), CKR_OK);
    EXPECT_EQ(ui.pinPrompts, (std::vector<std::string>{"Введите ПИН-код ключевого носителя",
                                                       "Неверный ПИН-код. Попыток: 1"}));
}

TEST_F(Login, CancelledDialogIsACancellation) {
    tokens.createToken(TokenFamily::Rutoken, {"--user-pin", "99999999"});
    EXPECT_EQ(loginWith(TokenFamily::Rutoken, {std::nullopt}), CKR_CANCEL);
    EXPECT_EQ(ui.pinPrompts.size(), 1u);
}

TEST_F(Login, LockedPinIsReportedBeforeAnyAttempt) {
    std::string name = tokens.createToken(TokenFamily::Rutoken);
    tokens.setToken(TokenFamily::Rutoken, name, {"user-pin-retries=0"});
    EXPECT_EQ(loginWith(TokenFamily::Rutoken, {"24681357"}), CKR_PIN_LOCKED);
    EXPECT_TRUE(ui.pinPrompts.empty());
    EXPECT_EQ(ui.pins.size(), 1u);
}

TEST_F(Login, FactoryGuessNeverSpendsTheLastRetries) {
    // One try left: the factory guess would lock the token.
    std::string name =
        tokens.createToken(TokenFamily::Rutoken, {"--user-pin", "13572468", "--max-retries", "3"});
    tokens.setToken(TokenFamily::Rutoken, name, {"user-pin-retries=1"});
    EXPECT_EQ(loginWith(TokenFamily::Rutoken, {"13572468"}), CKR_OK);
    EXPECT_EQ(ui.pinPrompts, (std::vector<std::string>{"Введите ПИН-код ключевого носителя"}));
    EXPECT_EQ(info(TokenFamily::Rutoken).flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY), 0u);
}

TEST_F(Login, StopsAskingOnceTheTokenLocks) {
    std::string name =
        tokens.createToken(TokenFamily::Rutoken, {"--user-pin", "13572468", "--max-retries", "3"});
    tokens.setToken(TokenFamily::Rutoken, name, {"user-pin-retries=1"});
    // The wrong PIN uses up the last try; the next answer is refused as locked
    // and the dialog is not shown a third time.
    EXPECT_EQ(loginWith(TokenFamily::Rutoken, {"1", "13572468", "3"}), CKR_PIN_LOCKED);
    EXPECT_EQ(ui.pinPrompts, (std::vector<std::string>{"Введите ПИН-код ключевого носителя"}));
    EXPECT_EQ(ui.pins.size(), 2u);
    EXPECT_TRUE(info(TokenFamily::Rutoken).flags & CKF_USER_PIN_LOCKED);
}

TEST_F(Login, SessionEndsLoggedOutAndClosed) {
    tokens.createToken(TokenFamily::Esmart);
    connector = load(TokenFamily::Esmart);
    {
        TokenSession session(*connector, 0);
        ASSERT_EQ(test::tokenOutcome(session.login(ui)), CKR_OK);
        EXPECT_EQ(connector->currentSlot(), 0u);
        CK_TOKEN_INFO during{};
        ASSERT_EQ(connector->call(&CK_FUNCTION_LIST::C_GetTokenInfo, 0UL, &during), CKR_OK);
        EXPECT_EQ(during.ulSessionCount, 1u);
    }
    CK_TOKEN_INFO after{};
    ASSERT_EQ(connector->call(&CK_FUNCTION_LIST::C_GetTokenInfo, 0UL, &after), CKR_OK);
    EXPECT_EQ(after.ulSessionCount, 0u);

    TokenSession nowhere(*connector, 3);
    EXPECT_FALSE(nowhere.isOpen());
    EXPECT_EQ(test::tokenOutcome(nowhere.opened()), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(test::tokenOutcome(nowhere.login(ui)), CKR_TOKEN_NOT_PRESENT);
    EXPECT_NE(test::tokenOutcome(loginUser(nullptr, 1, ui)), CKR_OK);
}

}  // namespace
}  // namespace quorvex
