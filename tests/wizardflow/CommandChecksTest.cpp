// The checks and the ways out of the two commands: each ends with exactly the
// message the user is meant to see, or with none.
#include <gtest/gtest.h>

#include <functional>

#include "WizardFlowFixture.h"
#include "crypto/Certificate.h"
#include "operator/OperatorVerification.h"
#include "token/TokenObjects.h"
#include "wizard/WizardMessages.h"

namespace quorvex::test {
namespace {

using Kind = MessageKind;

// Adds nothing to WizardFlowFixture; the ui, windows, peer, tokens and state used below come from
// it.
class CommandChecks : public WizardFlowFixture {};

TEST(CarrierTypeRule, NamedTypesAcceptOnlyTheirFamilyWhateverTheCase) {
    struct Case {
        std::optional<std::string> type;
        TokenFamily family;
        bool accepted;
    };
    // No type, an empty type, SCARD_TYPE_USER and unrecognised names accept any family. A named
    // carrier type accepts only its own family, and the name is compared without regard to case.
    const Case cases[] = {
        {std::nullopt, TokenFamily::Esmart, true},
        {"SCARD_TYPE_USER", TokenFamily::JaCarta, true},
        {"scard_type_user", TokenFamily::Esmart, true},
        {"SCARD_TYPE_JACARTA_PRO", TokenFamily::JaCarta, true},
        {"SCARD_TYPE_JACARTA_PRO", TokenFamily::Rutoken, false},
        {"SCARD_TYPE_JACARTA_PRO", TokenFamily::Esmart, false},
        {"scard_type_rutoken_ecp", TokenFamily::Rutoken, true},
        {"scard_type_rutoken_ecp", TokenFamily::JaCarta, false},
        {"SCARD_TYPE_RUTOKEN_ECP", TokenFamily::Esmart, false},
        {"SCARD_TYPE_SOMETHING_NEW", TokenFamily::Esmart, true},
        {"", TokenFamily::JaCarta, true},
    };
    // The family is cast to int so that a failing case prints readably.
    for (const auto& c : cases)
        EXPECT_EQ(carrierTypeAccepted(c.type, c.family), c.accepted)
            << c.type.value_or("(none)") << " / " << static_cast<int>(c.family);
}

TEST_F(CommandChecks, EmptyMarkerAsksForOneAndCallsNoServer) {
    insertToken();
    loadTokens();
    // An empty marker fails both commands before any request is sent, and each shows the same
    // warning.
    ui.marker = "";
    EXPECT_EQ(runCreate(), CommandOutcome::Failed);
    EXPECT_EQ(runGet(), CommandOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 2u);
    for (const auto& m : ui.messages) {
        EXPECT_EQ(m.kind, Kind::Warning);
        EXPECT_EQ(m.caption, "Внимание");
        EXPECT_EQ(m.text, "Введите маркер доступа");
    }
    // Each of the two refusals moves focus back to the marker field once.
    EXPECT_EQ(windows.markerFocused, 2);
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(CommandChecks, BlankMarkerIsSentAsTyped) {
    insertToken();
    loadTokens();
    // Only an empty marker is refused locally. Three spaces are not trimmed: they go to the
    // server, and its refusal is the only message.
    ui.marker = "   ";
    EXPECT_EQ(runCreate(), CommandOutcome::Failed);
    auto asked = peer.requests("/a/get_subject");
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_TRUE(asked[0].field("marker"));
    EXPECT_EQ(*asked[0].field("marker"), "   ");
    EXPECT_EQ(ui.messages.size(), 1u);  // the server's refusal
}

TEST_F(CommandChecks, RequestSystemUnreachableOrRefusing) {
    insertToken();
    loadTokens();

    // A marker the peer does not know draws the peer's own rejection text, shown as an error.
    ui.marker = "no-such-marker";
    EXPECT_EQ(runCreate(), CommandOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, Kind::Error);
    EXPECT_EQ(ui.messages[0].text, "Неверный маркер доступа");  // the server's own words

    // A fresh marker and a stopped peer make the next failure come from the refused connection,
    // not from the marker.
    newMarker();
    peer.stop();
    ui.messages.clear();
    EXPECT_EQ(runCreate(), CommandOutcome::Failed);
    // A stopped server refuses the connection: code 4, and the reason after it.
    const std::string refused =
        "Не удалось получить данные из системы заявок:\nОшибка соединения с сервером\n"
        "Причина: сервер 127.0.0.1:";
    ASSERT_EQ(ui.texts().size(), 1u);
    // The text goes on with the port and the reason, which are not fixed here, so only the prefix
    // is compared.
    EXPECT_TRUE(ui.texts()[0].starts_with(refused)) << ui.texts()[0];
    EXPECT_TRUE(windows.reviews.empty());

    ui.messages.clear();
    EXPECT_EQ(runGet(), CommandOutcome::Failed);
    ASSERT_EQ(ui.texts().size(), 1u);
    EXPECT_TRUE(ui.texts()[0].starts_with(refused)) << ui.texts()[0];
    // busyDepth back at 0 shows that every busy indicator opened by the failed commands was closed
    // again.
    EXPECT_EQ(ui.busyDepth, 0);
}

TEST_F(CommandChecks, TokenWithoutTheRequestedAlgorithmStopsBeforeAnyQuestion) {
    // The token offers only the 256-bit mechanism. The marker asks for 512-bit and also names a
    // carrier type of another family.
    insertToken(TokenFamily::Rutoken, {"--mechanisms", "gost2012-256"});
    loadTokens();
    // The carrier type would also ask, but the algorithm check comes first.
    newMarker({.algorithm = "gost2012-512", .tokenType = "SCARD_TYPE_JACARTA_PRO"});
    EXPECT_EQ(runCreate(), CommandOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, Kind::Error);
    EXPECT_EQ(ui.messages[0].text,
              "Алгоритм подписи, указанный в заявке, не поддерживается данным ключевым носителем.");
    // No review was opened, so the command stopped before the review step as well.
    EXPECT_TRUE(windows.reviews.empty());
}

TEST_F(CommandChecks, CarrierMismatchIsAskedAndYesGoesOn) {
    insertToken(TokenFamily::JaCarta);
    loadTokens();
    // A carrier type of another family makes the command ask; the scripted Yes lets it go on to
    // the review window.
    newMarker({.tokenType = "scard_type_rutoken_ecp"});
    ui.answers = {Answer::Yes};
    EXPECT_EQ(runCreate(), CommandOutcome::Cancelled);  // the review is then cancelled
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, Kind::WarningQuestion);
    EXPECT_EQ(ui.messages[0].caption, "Внимание");
    EXPECT_EQ(ui.messages[0].text, "Тип ключевого носителя не совпадает с указанным в заявке. Продолжить?");
    EXPECT_EQ(windows.reviews.size(), 1u);
}

TEST_F(CommandChecks, UserTypeAsksNothing) {
    insertToken(TokenFamily::Esmart);
    loadTokens();
    newMarker({.tokenType = "SCARD_TYPE_USER"});
    // SCARD_TYPE_USER accepts any family, so the command goes straight to the review with no
    // question.
    EXPECT_EQ(runCreate(), CommandOutcome::Cancelled);
    EXPECT_TRUE(ui.messages.empty()) << ui.lastText();
    EXPECT_EQ(windows.reviews.size(), 1u);
}

// Every way of declining ends the command without a message (besides the
// question declined) and without sending the request.
TEST_F(CommandChecks, CancellingAnyDialogEndsQuietly) {
    // Each case scripts the answers, picks the marker's carrier type, and gives the expected
    // numbers of reviews, forms and questions.
    struct Case {
        const char* name;
        std::function<void(CommandChecks&)> script;
        std::optional<std::string> tokenType;
        std::size_t reviews;
        std::size_t forms;
        std::size_t keyObjects;
        std::size_t questions = 0;
    };
    const Case cases[] = {
        {"carrier question answered No", [](CommandChecks&) {}, "SCARD_TYPE_JACARTA_PRO", 0, 0, 0, 1},
        {"review cancelled", [](CommandChecks& t) { t.windows.reviewAnswers = {false}; }, std::nullopt, 1, 0,
         0},
        {"request form abandoned",
         [](CommandChecks& t) {
             t.windows.reviewAnswers = {true};
             // Steps are what the form does, in turn: here it is abandoned without sending.
             t.windows.formScripts = {Steps{kAbandon}};
         },
         std::nullopt, 1, 1, 0},
        {"SMS prompt cancelled, then form abandoned",
         [](CommandChecks& t) {
             t.windows.reviewAnswers = {true};
             // The form sends, the SMS prompt yields no code, and the form is then abandoned, so
             // the request never reaches set_request.
             t.windows.formScripts = {Steps{kSend, kAbandon}};
             t.ui.smsCodes = {std::nullopt};
         },
         std::nullopt, 1, 1, 0},
    };
    insertToken();
    loadTokens();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages, window records and state are reset so that each case starts like a fresh
        // command.
        ui.messages.clear();
        windows.reviews.clear();
        windows.forms.clear();
        state = {};
        newMarker({.tokenType = c.tokenType});
        c.script(*this);
        EXPECT_EQ(runCreate(), CommandOutcome::Cancelled);
        EXPECT_EQ(ui.messages.size(), c.questions) << ui.lastText();
        for (const auto& m : ui.messages) EXPECT_TRUE(isQuestion(m.kind)) << m.text;
        EXPECT_EQ(windows.reviews.size(), c.reviews);
        EXPECT_EQ(windows.forms.size(), c.forms);
        // A key pair made before the form was abandoned is taken away again:
        // the request never reached the request system.
        if (c.forms) {
            // Reaching a form means keys were generated under the container. Abandoning the form
            // must destroy them and leave no object with that label.
            ASSERT_TRUE(state.generatedKeys);
            EXPECT_EQ(state.generatedKeys->container, state.containerName);
            EXPECT_EQ(state.keysFate, KeyPairFate::Destroyed);
            EXPECT_TRUE(objectsLabelled(state.containerName).empty());
        } else {
            EXPECT_TRUE(state.containerName.empty());
            EXPECT_FALSE(state.generatedKeys);
        }
        // In every case the marker stays "new", so it can still be used.
        EXPECT_EQ(markerState(), "new");
    }
    // This is checked once after all cases: none of them sent the request.
    EXPECT_TRUE(peer.requests("/a/set_request").empty());
}

TEST_F(CommandChecks, PinOutcomesInWords) {
    // The token's user PIN is 87654321, which none of the PINs scripted below match.
    insertToken(TokenFamily::Rutoken, {"--user-pin", "87654321"});
    loadTokens();
    // A cancelled prompt is the user's choice: no error box.
    newMarker();
    windows.reviewAnswers = {true};
    EXPECT_EQ(runCreate(), CommandOutcome::Cancelled);
    // Exactly one prompt and no key pair or form: the cancelled prompt stops the command before
    // key generation.
    ASSERT_EQ(ui.pinPrompts.size(), 1u);
    EXPECT_TRUE(ui.texts().empty());
    EXPECT_FALSE(state.generatedKeys);
    EXPECT_TRUE(windows.forms.empty());

    // Three wrong PINs: the code and what it means.
    newMarker();
    windows.reviewAnswers = {true};
    // Three wrong PINs give one error. It shows the code as eight hex digits (0xA0,
    // CKR_PIN_INCORRECT in PKCS#11) followed by its meaning.
    ui.pins = {"1", "2", "3"};
    EXPECT_EQ(runCreate(), CommandOutcome::Failed);
    EXPECT_EQ(ui.texts(),
              std::vector<std::string>{
                  "Не удалось создать запрос на сертификат, ошибка 0x000000a0: неверный PIN-код"});
}

TEST_F(CommandChecks, TokenWithoutTheKeyIsRefusedBeforeTheFormOpens) {
    insertToken();
    loadTokens();
    newMarker();
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend}};
    // First the request is sent and the peer issues its certificate, so the marker is ready for
    // runGet.
    ASSERT_EQ(runCreate(), CommandOutcome::RequestSent);
    ASSERT_TRUE(peer.issueCertificate(ui.marker));

    // Another token in the same slot.
    tokens.remove(tokenFamily, tokenName);
    // The new token lacks the container whose key the certificate was issued for.
    insertToken();
    loadTokens();
    ui.messages.clear();
    windows.forms.clear();
    EXPECT_EQ(runGet(), CommandOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, Kind::Error);
    EXPECT_EQ(ui.messages[0].text,
              "Ключевой контейнер, соответствующий сертификату, не обнаружен.\nВставьте требуемый ключевой "
              "носитель и повторите операцию.");
    EXPECT_TRUE(windows.forms.empty());
    // The marker stays "issued", so the get can be repeated once the right token is inserted.
    EXPECT_EQ(markerState(), "issued");

    // No token at all: the same message.
    ui.messages.clear();
    // With token reset, runGet finds no token and gives the same key-container message.
    token.reset();
    EXPECT_EQ(runGet(), CommandOutcome::Failed);
    EXPECT_EQ(ui.lastText(), std::string(kKeyContainerNotFoundMessage));
}

// Changes the objects under a container on the token, logged in with the
// factory PIN, as another program might have done.
void onToken(PKCSConnector& connector, CK_SLOT_ID slot,
             const std::function<void(CK_SESSION_HANDLE)>& change) {
    // A ScriptedInteraction with nothing scripted serves the login. ASSERT here only returns from
    // this helper, and the calling test carries on.
    ScriptedInteraction silent;
    TokenSession session(connector, slot);
    ASSERT_TRUE(session.login(silent).ok());
    change(session.handle());
}

void destroyAll(PKCSConnector& connector, CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass,
                const std::string& container) {
    // findObjects selects objects of the class under the container name. Every one is destroyed,
    // and an empty result destroys nothing.
    auto found = findObjects(connector, session, objectClass, container);
    ASSERT_TRUE(found);
    for (CK_OBJECT_HANDLE object : *found)
        ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_DestroyObject, session, object), CKR_OK);
}

TEST_F(CommandChecks, ReceiptIsConfirmedOnlyForACertificateThatCanBeWritten) {
    struct Case {
        const char* what;
        std::function<void(PKCSConnector&, CK_SESSION_HANDLE, const std::string&)> change;
        std::vector<std::string> tokenFields;
        std::deque<std::optional<std::string>> pins;
        CommandOutcome outcome;
        std::string reason;  // after the container's name; empty: no message
    };
    // Two cases change the token's objects after issue. One sets the PIN retry counter to zero
    // through the fixture. One cancels the PIN prompt, which must end with no message.
    const Case cases[] = {
        {"private key gone",
         [](PKCSConnector& c, CK_SESSION_HANDLE s, const std::string& container) {
             destroyAll(c, s, CKO_PRIVATE_KEY, container);
         },
         {},
         {},
         CommandOutcome::Failed,
         "на ключевом носителе нет закрытого ключа контейнера"},
        {"another public key under the container",
         [](PKCSConnector& c, CK_SESSION_HANDLE s, const std::string& container) {
             destroyAll(c, s, CKO_PUBLIC_KEY, container);
             // After the old public key is removed, a new pair is generated under the same
             // container label, so the container's public key differs from the certificate's.
             ASSERT_TRUE(generateKeyPair(c, kGost2012_256, s, container, container));
         },
         {},
         {},
         CommandOutcome::Failed,
         "открытый ключ сертификата не совпадает с ключом контейнера на ключевом носителе"},
        {"PIN locked",
         {},
         {"user-pin-retries=0"},
         {},
         CommandOutcome::Failed,
         "указанный PIN-код заблокирован и не может быть использован"},
        {"PIN prompt cancelled", {}, {"user-pin=11223344"}, {std::nullopt}, CommandOutcome::Cancelled, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses a new token and a new marker, and removes the token and unloads the
        // connectors at its end, so cases share no token state.
        tokenName = insertToken();
        loadTokens();
        newMarker();
        ui.messages.clear();
        windows.forms.clear();
        windows.reviewAnswers = {true};
        windows.formScripts = {Steps{kSend}};
        ASSERT_EQ(runCreate(), CommandOutcome::RequestSent);
        ASSERT_TRUE(peer.issueCertificate(ui.marker));
        const std::string container = state.containerName;
        if (c.change) {
            // The change is made through the loaded connector for that family, in a logged-in
            // session of its own.
            auto connector = findConnector(connectors, TokenFamily::Rutoken);
            onToken(*connector, token->slot,
                    [&](CK_SESSION_HANDLE session) { c.change(*connector, session, container); });
        }
        // setToken rewrites token fields through the fixture, such as the retry count or the user
        // PIN.
        if (!c.tokenFields.empty()) tokens.setToken(TokenFamily::Rutoken, tokenName, c.tokenFields);

        ui.messages.clear();
        ui.pinPrompts.clear();
        ui.pins = c.pins;
        windows.forms.clear();
        // The form would sign and write, but the checks must refuse before any form is built.
        windows.formScripts = {Steps{kSign, kWrite}};
        EXPECT_EQ(runGet(), c.outcome);
        // Nothing was confirmed at the CA: no form, no signature of it, and
        // the marker still serves a retry.
        EXPECT_TRUE(windows.forms.empty());
        EXPECT_TRUE(peer.requests("/a/set_certificate").empty());
        EXPECT_TRUE(peer.requests("/a/set_document_sign").empty());
        EXPECT_TRUE(peer.requests("/a/kill_marker").empty());
        EXPECT_EQ(markerState(), "issued");
        // An empty reason marks the cancelled prompt, which must show nothing.
        if (c.reason.empty()) {
            EXPECT_TRUE(ui.messages.empty()) << ui.lastText();
        } else {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0].kind, Kind::Error);
            // The message puts the container name in guillemets and the case's reason into a fixed
            // text.
            EXPECT_EQ(ui.messages[0].text,
                      "Сертификат не может быть записан в ключевой контейнер «" + container +
                          "»: " + c.reason +
                          ".\nПолучение сертификата не подтверждено, маркер доступа остается действительным. "
                          "Устраните причину и повторите операцию с тем же маркером.");
        }
        tokens.remove(TokenFamily::Rutoken, tokenName);
        unloadConnectors(connectors);
    }
}

TEST_F(CommandChecks, PinIsAskedOnceBeforeTheCertificateForm) {
    // For the get two PINs are offered but only one is consumed. This shows the PIN was asked once
    // for both the key check and the writing.
    tokenName = insertToken(TokenFamily::Rutoken, {"--user-pin", "11223344"});
    loadTokens();
    newMarker();
    ui.pins = {"11223344"};
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend}};
    ASSERT_EQ(runCreate(), CommandOutcome::RequestSent);
    ASSERT_TRUE(peer.issueCertificate(ui.marker));
    ui.pinPrompts.clear();
    ui.messages.clear();
    ui.pins = {"11223344", "11223344"};
    windows.formScripts = {Steps{kSign, kWrite}};
    EXPECT_EQ(runGet(), CommandOutcome::CertificateWritten);
    EXPECT_EQ(ui.pinPrompts.size(), 1u);
    EXPECT_EQ(ui.pins.size(), 1u);
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Сертификат успешно записан на ключевой носитель."});
}

TEST_F(CommandChecks, TokenPulledDuringTheCertificateFormIsSaidWithTheTokensWords) {
    tokenName = insertToken(TokenFamily::Rutoken, {"--user-pin", "11223344"});
    loadTokens();
    newMarker();
    ui.pins = {"11223344"};
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend}};
    ASSERT_EQ(runCreate(), CommandOutcome::RequestSent);
    ASSERT_TRUE(peer.issueCertificate(ui.marker));
    ui.messages.clear();
    ui.pins = {"11223344", "11223344"};
    windows.formScripts = {Steps{kSign, kWrite}};
    // whileFormOpen removes the token while the form is showing, so the write that follows fails.
    windows.whileFormOpen = [&] { tokens.remove(TokenFamily::Rutoken, tokenName); };
    EXPECT_EQ(runGet(), CommandOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1u);
    // The failure is shown as Info rather than Error, with the token's own words appended.
    EXPECT_EQ(ui.messages[0].kind, Kind::Info);
    EXPECT_EQ(ui.messages[0].text,
              "Ошибка записи сертификата на ключевой носитель: токен был изъят из слота");
}

TEST_F(CommandChecks, ACertificateForAnotherKeyIsRefusedBeforeAnyFormIsBuilt) {
    insertToken();
    loadTokens();
    // Two review answers and two send scripts serve the two runCreate calls below, one for each
    // marker.
    windows.reviewAnswers = {true, true};
    windows.formScripts = {Steps{kSend}, Steps{kSend}};
    newMarker();
    const std::string first = ui.marker;
    ASSERT_EQ(runCreate(), CommandOutcome::RequestSent);
    const std::string firstContainer = state.containerName;
    newMarker();
    ASSERT_EQ(runCreate(), CommandOutcome::RequestSent);
    ASSERT_TRUE(peer.issueCertificate(ui.marker));
    // The certificate issued for the second marker's key is read from the peer's record of that
    // marker.
    const std::string otherCertificate = peer.markerRecord(ui.marker)["st.certificate"];
    ASSERT_FALSE(otherCertificate.empty());

    // The first marker's answer names its container but carries the second key's certificate.
    ui.marker = first;
    const struct {
        std::string certificate;
        std::string shown;
    } cases[] = {
        {otherCertificate, "открытый ключ сертификата не совпадает с ключом контейнера на ключевом носителе"},
        {"AAAA", "данные сертификата повреждены"},
    };
    for (const auto& c : cases) {
        FaultSpec answer;
        answer.status = 200;
        answer.body =
            "<r><cert>" + c.certificate + "</cert><container>" + firstContainer + "</container></r>";
        // A faked 200 answer replaces get_certificate, pairing the first container with a foreign
        // or a corrupt certificate.
        peer.setFault("/a/get_certificate", answer);
        ui.messages.clear();
        ui.pinPrompts.clear();
        windows.forms.clear();
        EXPECT_EQ(runGet(), CommandOutcome::Failed);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].kind, Kind::Error);
        EXPECT_EQ(ui.messages[0].text,
                  "Сертификат не может быть записан в ключевой контейнер «" + firstContainer +
                      "»: " + c.shown +
                      ".\nПолучение сертификата не подтверждено, маркер доступа остается действительным. "
                      "Устраните причину и повторите операцию с тем же маркером.");
        EXPECT_TRUE(ui.pinPrompts.empty()) << "refused before the PIN is asked";
        EXPECT_TRUE(windows.forms.empty()) << "no form is built from a certificate that is not ours";
    }
    // Clearing the fault leaves the peer answering normally again.
    peer.clearFaults();
}

TEST_F(CommandChecks, IssueWaitThatEndsOtherwiseWarnsAndFetchesNothing) {
    insertToken();
    loadTokens();
    // autoIssue makes create wait for the issue; the 500 from check-autoenroll ends that wait
    // without a certificate.
    newMarker({.autoIssue = true});
    peer.setFault("/a/check-autoenroll", {.status = 500});
    windows.reviewAnswers = {true};
    // The second script would drive the certificate form, but only the request form opens.
    windows.formScripts = {Steps{kSend}, Steps{kSign, kWrite}};
    EXPECT_EQ(runCreate(), CommandOutcome::IssueNotCompleted);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, Kind::Warning);
    EXPECT_EQ(
        ui.messages[0].text,
        "Выпуск сертификата для этого запроса отменен.\nЗапрос сформирован, подписан и передан в систему "
        "заявок.\nОжидайте сообщения о готовности сертификата.");
    EXPECT_EQ(windows.forms.size(), 1u);
    EXPECT_TRUE(peer.requests("/a/get_certificate").empty());
}

TEST_F(CommandChecks, OperatorCountersignsInsteadOfSmsCodes) {
    insertToken();
    loadTokens();
    // The peer creates an operator. Its certificate, bound to its key file, is verified to obtain
    // the rights for operatorContext.
    auto identity = peer.createOperator();
    auto certificate = Certificate::fromFile(identity.certificateFile);
    ASSERT_TRUE(certificate);
    certificate->setKeyProviderInfo(KeyProviderInfo{identity.keyFile, false});
    auto rights = verifyOperatorCertificate(ui, certificate);
    ASSERT_TRUE(rights) << ui.lastText();
    operatorContext = {certificate, rights, rights->agentMode};

    newMarker({.autoIssue = true, .rights = "operator"});
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend}, Steps{kSign, kWrite}};
    EXPECT_EQ(runCreate(), CommandOutcome::CertificateWritten);
    // With an operator context no SMS prompt appears.
    EXPECT_EQ(ui.smsPrompts, 0);
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Сертификат успешно записан на ключевой носитель."});

    auto subject = peer.requests("/a/get_subject");
    ASSERT_EQ(subject.size(), 1u);
    ASSERT_TRUE(subject[0].field("hash"));
    // get_subject carries the operator certificate's thumbprint as hash, together with an
    // authtoken.
    EXPECT_EQ(*subject[0].field("hash"), identity.thumbprint);
    EXPECT_TRUE(subject[0].field("authtoken"));
    auto sent = peer.requests("/a/set_request");
    ASSERT_EQ(sent.size(), 1u);
    // set_request carries a signed request and a hash instead of an SMS code.
    EXPECT_FALSE(sent[0].field("code"));
    EXPECT_TRUE(sent[0].field("hash"));
    EXPECT_TRUE(sent[0].field("request_signed"));
    EXPECT_TRUE(sent[0].field("authtoken"));
    EXPECT_EQ(peer.requests("/a/set_document_sign").size(), 1u);
    // Only set_document_sign is sent; set_certificate is not.
    EXPECT_TRUE(peer.requests("/a/set_certificate").empty());
    ASSERT_EQ(windows.forms.size(), 2u);
    // The second form runs in agent mode, taken from the operator context.
    EXPECT_TRUE(windows.forms[1].options.agentMode);
    // After the certificate is written the marker is retired.
    EXPECT_EQ(markerState(), "retired");
}

TEST_F(CommandChecks, RefusedSendShowsTheServerTextOrTheCodeTextAndKeepsTheFormOpen) {
    struct Case {
        FaultSpec fault;
        std::string message;
        bool outcomeUnknown;  // then the message goes on to say so
    };
    // A 403 with no body shows a fixed prefix and the code's text. A 500 with a body shows the
    // body alone. A dropped connection shows the reason and a pointer to the diagnostics report.
    const Case cases[] = {
        {{.status = 403, .times = 1},
         "Подписание бланка запроса завершилось с ошибкой:\nДоступ запрещен",
         false},
        {{.status = 500, .body = "Сервис временно недоступен", .times = 1},
         "Сервис временно недоступен",
         true},
        {{.drop = true, .times = 1},
         "Подписание бланка запроса завершилось с ошибкой:\nОшибка сервера\n"
         "Причина: соединение разорвано до получения ответа.\n"
         "Подробнее о соединении — в отчете о диагностике: Ctrl+I в главном окне.",
         true},
    };
    insertToken();
    loadTokens();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ui.messages.clear();
        windows.forms.clear();
        newMarker();
        peer.setFault("/a/set_request", c.fault);
        windows.reviewAnswers = {true};
        // The form sends twice: the first send meets the one-time fault and the second goes
        // through.
        windows.formScripts = {Steps{kSend, kSend}};
        EXPECT_EQ(runCreate(), CommandOutcome::RequestSent);
        // When the outcome is unknown, the message goes on with a text naming the container.
        const std::string shown =
            c.outcomeUnknown
                ? c.message + "\n" + formatMessage(kSendOutcomeUnknownMessage, {state.containerName})
                : c.message;
        EXPECT_EQ(ui.texts(), (std::vector<std::string>{shown, std::string(kRequestSentMessage)}));
        EXPECT_EQ(ui.messages[0].kind, Kind::Error);
        ASSERT_EQ(windows.forms.size(), 1u);
        // The form stayed open after the refusal and was sent again, so there is one form with two
        // attempts.
        EXPECT_EQ(windows.forms[0].sendAttempts, 2);
        EXPECT_EQ(ui.busyDepth, 0);
    }
}

TEST_F(CommandChecks, OperatorWhoseKeyCannotSignSendsNothing) {
    insertToken();
    loadTokens();
    auto identity = peer.createOperator();
    auto withKey = Certificate::fromFile(identity.certificateFile);
    ASSERT_TRUE(withKey);
    withKey->setKeyProviderInfo(KeyProviderInfo{identity.keyFile, false});
    auto rights = verifyOperatorCertificate(ui, withKey);
    ASSERT_TRUE(rights) << ui.lastText();
    // The same certificate, its key no longer reachable.
    operatorContext = {Certificate::fromFile(identity.certificateFile), rights, false};

    newMarker({.rights = "operator"});
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend, kAbandon}};
    EXPECT_EQ(runCreate(), CommandOutcome::Cancelled);
    EXPECT_EQ(ui.smsPrompts, 0);
    // Signing fails with a signature error before anything is sent. There is no SMS prompt, and
    // the form is then abandoned.
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Подписание бланка запроса завершилось с ошибкой:\nОшибка "
                                                   "электронной подписи"});
    // The request never reached the request system.
    EXPECT_TRUE(peer.requests("/a/set_request").empty());
}

}  // namespace
}  // namespace quorvex::test
