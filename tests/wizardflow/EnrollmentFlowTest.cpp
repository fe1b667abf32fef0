// The two wizard commands end to end against the reference request system
// and the software token, with the user and the windows following a script.
#include <gtest/gtest.h>

#include "WizardFlowFixture.h"
#include "crypto/Certificate.h"
#include "wizard/UnsentKeysRemoval.h"
#include "wizard/WizardMessages.h"

namespace quorvex::test {
namespace {

using Kind = MessageKind;

std::vector<std::string> texts(const ScriptedInteraction& ui) {
    return ui.texts();
}

class EnrollmentFlow : public WizardFlowFixture {};

TEST_F(EnrollmentFlow, AutomaticIssueGoesFromMarkerToCertificateOnTheToken) {
    insertToken();
    loadTokens();
    newMarker({.autoIssue = true});
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend}, Steps{kSign, kWrite}};

    EXPECT_EQ(runCreate(), CommandOutcome::CertificateWritten);

    // Only the write's own report: everything else went through windows.
    ASSERT_EQ(ui.messages.size(), 1u) << ui.lastText();
    EXPECT_EQ(ui.messages[0].kind, Kind::Info);
    EXPECT_EQ(ui.messages[0].text, "Сертификат успешно записан на ключевой носитель.");
    EXPECT_EQ(ui.smsPrompts, 2);  // request form and certificate form
    EXPECT_EQ(ui.busyDepth, 0);
    EXPECT_EQ(ui.openWaits, 0);
    EXPECT_EQ(ui.waits, (std::vector<WaitWindow>{WaitWindow::KeyGeneration, WaitWindow::Issue}));

    // The review showed the token and the fixed texts for a token key.
    ASSERT_EQ(windows.reviews.size(), 1u);
    EXPECT_EQ(windows.reviews[0].keyCarrier, token->displayName);
    EXPECT_EQ(windows.reviews[0].keyExport, "ЗАПРЕЩЕН");
    EXPECT_EQ(windows.reviews[0].cryptoProvider, "Аппаратный");
    EXPECT_EQ(windows.reviews[0].gostVariant, "2012-256");
    ASSERT_FALSE(windows.reviews[0].rows.empty());
    EXPECT_EQ(windows.reviews[0].rows[0].parameter, "Общее имя");
    EXPECT_EQ(windows.reviews[0].rows[0].value, "Иванов Иван Иванович");

    // Two forms in their modes; the files were deleted afterwards.
    ASSERT_EQ(windows.forms.size(), 2u);
    EXPECT_EQ(windows.forms[0].options.mode, FormMode::Request);
    EXPECT_EQ(windows.forms[1].options.mode, FormMode::Certificate);
    EXPECT_FALSE(windows.forms[1].options.formSigned);
    EXPECT_FALSE(windows.forms[0].html.empty());
    EXPECT_FALSE(windows.forms[1].html.empty());

    // What the run leaves for its front end.
    EXPECT_EQ(state.containerName.rfind("KWQ-", 0), 0u) << state.containerName;
    EXPECT_TRUE(state.keysOnToken());

    // What went on the wire.
    auto sent = peer.requests("/a/set_request");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].field("container"));
    EXPECT_EQ(*sent[0].field("container"), state.containerName);
    EXPECT_EQ(*sent[0].field("key_type"), token->model);
    EXPECT_EQ(*sent[0].field("key_serial"), token->serialNumber);
    EXPECT_TRUE(sent[0].field("code"));
    EXPECT_FALSE(sent[0].field("hash"));
    EXPECT_FALSE(sent[0].field("request_signed"));

    // Certificate, public and private key side by side; the marker is gone.
    auto objects = objectsLabelled(state.containerName);
    EXPECT_EQ(objects.size(), 3u);
    EXPECT_EQ(markerState(), "retired");
    EXPECT_EQ(peer.requests("/a/kill_marker").size(), 1u);
    // The device list was re-read after the key pair and after the certificate.
    ASSERT_EQ(windows.refreshedSlots.size(), 2u);
    EXPECT_EQ(windows.refreshedSlots[0].first, token->slotDescription);
    EXPECT_EQ(windows.refreshedSlots[1].second, token->slot);
}

TEST_F(EnrollmentFlow, ManualIssueIsCollectedLaterAndAnAbandonedFormKeepsTheMarker) {
    insertToken();
    loadTokens();
    newMarker();
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend}};
    EXPECT_EQ(runCreate(), CommandOutcome::RequestSent);
    EXPECT_EQ(texts(ui), std::vector<std::string>{std::string(kRequestSentMessage)});
    EXPECT_EQ(ui.messages.back().kind, Kind::Info);
    EXPECT_EQ(markerState(), "submitted");

    // Before the CA issued it, the server's own words.
    ui.messages.clear();
    EXPECT_EQ(runGet(), CommandOutcome::Failed);
    EXPECT_EQ(texts(ui), std::vector<std::string>{"Сертификат ещё не выпущен"});

    ASSERT_TRUE(peer.issueCertificate(ui.marker));
    ui.messages.clear();
    windows.formScripts = {Steps{kAbandon}};
    EXPECT_EQ(runGet(), CommandOutcome::Cancelled);
    EXPECT_TRUE(ui.messages.empty()) << ui.lastText();
    EXPECT_EQ(markerState(), "issued");
    EXPECT_EQ(objectsLabelled(state.containerName).size(), 2u);

    // Repeating with the same marker fetches the same certificate.
    windows.formScripts = {Steps{kSign, kWrite}};
    EXPECT_EQ(runGet(), CommandOutcome::CertificateWritten);
    EXPECT_EQ(windows.forms[1].html, windows.forms[2].html);
    EXPECT_EQ(objectsLabelled(state.containerName).size(), 3u);
    EXPECT_EQ(markerState(), "retired");
}

TEST_F(EnrollmentFlow, WrongSmsCodeIsShownAndTheFormStaysOpenForAnotherTry) {
    insertToken();
    loadTokens();
    newMarker({.autoIssue = true});
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend, kSend}, Steps{kSign, kSign, kWrite}};
    ui.wrongCodeAtPrompts = {1, 3};  // the first try in each form

    EXPECT_EQ(runCreate(), CommandOutcome::CertificateWritten);
    EXPECT_EQ(texts(ui), (std::vector<std::string>{"Неверный СМС-код", "Неверный СМС-код",
                                                   "Сертификат успешно записан на ключевой носитель."}));
    EXPECT_EQ(ui.messages[0].kind, Kind::Error);
    EXPECT_EQ(ui.messages[0].caption, "Ошибка");
    ASSERT_EQ(windows.forms.size(), 2u);
    EXPECT_EQ(windows.forms[0].sendAttempts, 2);
    EXPECT_EQ(windows.forms[1].signAttempts, 2);
    EXPECT_EQ(peer.requests("/a/set_request").size(), 2u);
    EXPECT_EQ(markerState(), "retired");
}

using StepNames = std::vector<std::string>;

// Every outcome of the send in one message, the window's own text first.
// Only the protocol's refusal (403) proves the request system kept nothing
// and lets the keys go, in the login that made them (one PIN); any other
// answer, or none, keeps them and says once that the outcome is unknown.
TEST_F(EnrollmentFlow, OnlyARefusalOfTheSendLetsItsKeysGo) {
    insertToken(TokenFamily::Rutoken, {"--user-pin", "87654321"});
    loadTokens();
    const std::string part = "Подписание бланка запроса завершилось с ошибкой:\n";
    const struct {
        const char* name;
        FaultSpec fault;
        std::string shown;  // the window's own text; empty: only its start is known
        bool kept;
    } cases[] = {
        {"403 with words", {.status = 403, .body = "Заявка отклонена"}, "Заявка отклонена", false},
        {"403 without words", {.status = 403, .body = ""}, part + "Доступ запрещен", false},
        {"dropped connection", {.drop = true}, "", true},
        {"500 with words", {.status = 500, .body = "Внутренняя ошибка"}, "Внутренняя ошибка", true},
        {"redirect", {.status = 302, .body = ""}, part + "Ошибка сервера", true},
        {"gateway's 404", {.status = 404, .body = "Not Found"}, "Not Found", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        ui.pinPrompts.clear();
        newMarker();
        windows.reviewAnswers = {true};
        windows.formScripts = {Steps{kSend, kAbandon}};
        ui.pins = {"87654321"};
        peer.setFault("/a/set_request", c.fault);
        EXPECT_EQ(runCreate(), CommandOutcome::Cancelled);
        peer.clearFault("/a/set_request");

        EXPECT_EQ(ui.pinPrompts.size(), 1u) << "keys removed without a second PIN";
        ASSERT_EQ(ui.messages.size(), 1u) << ui.lastText();
        EXPECT_EQ(ui.messages[0].kind, Kind::Error);
        const std::string unknown = formatMessage(kSendOutcomeUnknownMessage, {state.containerName});
        if (c.kept) {
            const std::string& text = ui.messages[0].text;
            if (!c.shown.empty()) {
                EXPECT_EQ(text, c.shown + "\n" + unknown);
            }
            EXPECT_EQ(text.rfind(c.shown.empty() ? part : c.shown, 0), 0u) << text;
            EXPECT_EQ(text.substr(text.size() - unknown.size()), unknown);
            EXPECT_EQ(state.keysFate, KeyPairFate::SendUnknown);
            EXPECT_EQ(objectsLabelled(state.containerName).size(), 2u);
            EXPECT_EQ(journalSteps(), (StepNames{"description-fetched", "keys-generating", "keys-made",
                                                 "sending", "send-outcome-unknown", "failed"}));
            auto record = journal->unfinishedFor(ui.marker);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->sendState(), SendState::Unconfirmed);
            EXPECT_EQ(record->lastStep().failureText, text) << "the journal keeps what the user saw";
        } else {
            EXPECT_EQ(ui.messages[0].text, c.shown);
            EXPECT_EQ(state.keysFate, KeyPairFate::Destroyed);
            EXPECT_TRUE(objectsLabelled(state.containerName).empty());
            EXPECT_EQ(journalSteps(), (StepNames{"description-fetched", "keys-generating", "keys-made",
                                                 "sending", "send-refused", "keys-removed", "failed"}));
            EXPECT_TRUE(journal->unsentKeyPairs(token->serialNumber).empty());
        }
    }
}

// A marker whose request went out is not enrolled twice by accident: the
// desktop asks, a script is refused unless it says to start over.
TEST_F(EnrollmentFlow, ARequestSentBeforeIsMadeAgainOnlyWhenTheUserSaysSo) {
    insertToken(TokenFamily::Rutoken, {"--user-pin", "87654321"});
    loadTokens();
    newMarker();
    ui.pins = {"87654321"};
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend}};
    ASSERT_EQ(runCreate(), CommandOutcome::RequestSent);
    const std::string first = state.containerName;

    const struct {
        StartOver policy;
        std::deque<Answer> answers;
        CommandOutcome outcome;
        std::size_t shown;
    } refusals[] = {{StartOver::Never, {}, CommandOutcome::AlreadySent, 1},
                    {StartOver::Ask, {Answer::No}, CommandOutcome::Cancelled, 1}};
    for (const auto& c : refusals) {
        ui.messages.clear();
        startOver = c.policy;
        ui.answers = c.answers;
        EXPECT_EQ(runCreate(), c.outcome);
        ASSERT_EQ(ui.messages.size(), c.shown);
        EXPECT_NE(ui.messages[0].text.find(first), std::string::npos) << ui.messages[0].text;
        EXPECT_EQ(objectsLabelled(first).size(), 2u);
    }
    EXPECT_EQ(peer.requests("/a/get_subject").size(), 1u) << "refused before asking the server";

    // Yes: the earlier keys go, a new pair is made and sent, in one login.
    ui.messages.clear();
    ui.pinPrompts.clear();
    ui.pins = {"87654321", "87654321"};
    startOver = StartOver::Ask;
    ui.answers = {Answer::Yes};
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend}};
    EXPECT_EQ(runCreate(), CommandOutcome::RequestSent) << ui.lastText();
    EXPECT_EQ(ui.pinPrompts.size(), 1u) << "the PIN is asked once when starting over";
    EXPECT_NE(state.containerName, first);
    EXPECT_TRUE(objectsLabelled(first).empty());
    EXPECT_EQ(objectsLabelled(state.containerName).size(), 2u);
    auto record = journal->unfinishedFor(ui.marker);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->container, state.containerName);
    EXPECT_EQ(record->sendState(), SendState::Sent);
}

// The marker is retired after the write, written ahead: a retirement that
// fails leaves the enrollment unfinished, and the next run retires it.
TEST_F(EnrollmentFlow, AMarkerNotRetiredIsRetiredByTheNextRun) {
    insertToken();
    loadTokens();
    newMarker({.autoIssue = true});
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend}, Steps{kSign, kWrite}};
    peer.setFault("/a/kill_marker", FaultSpec{.status = 500, .body = "Сбой", .times = 1});
    EXPECT_EQ(runCreate(), CommandOutcome::Failed);
    EXPECT_EQ(texts(ui), (std::vector<std::string>{"Сертификат успешно записан на ключевой носитель.",
                                                   formatMessage(kMarkerNotRetiredMessage, {"Сбой"})}));
    EXPECT_EQ(markerState(), "issued");
    auto record = journal->unfinishedFor(ui.marker);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->finished());
    EXPECT_EQ(journal->awaitingCertificate(token->serialNumber).size(), 1u);

    ui.messages.clear();
    EXPECT_EQ(runGet(), CommandOutcome::CertificateWritten);
    EXPECT_EQ(texts(ui), std::vector<std::string>{std::string(kCertificateAlreadyWrittenMessage)});
    EXPECT_EQ(windows.forms.size(), 2u) << "no form and no write the second time";
    EXPECT_EQ(markerState(), "retired");
    EXPECT_TRUE(journal->awaitingCertificate(token->serialNumber).empty());
    const StepNames steps = journalSteps();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(StepNames(steps.end() - 2, steps.end()), (StepNames{"retiring", "marker-retired"}));
}

// Keys an interrupted run left behind are found by the next one on that
// token and removed with one PIN, never keys whose request went out.
TEST_F(EnrollmentFlow, KeysOfUnsentRequestsAreOfferedForRemoval) {
    insertToken(TokenFamily::Rutoken, {"--user-pin", "87654321"});
    loadTokens();
    // A sent request: its keys are the holder's.
    newMarker();
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend}};
    ui.pins = {"87654321"};
    ASSERT_EQ(runCreate(), CommandOutcome::RequestSent);
    const std::string sent = state.containerName;
    // Two runs that died at the form with their keys made.
    std::vector<std::string> left;
    for (int i = 0; i < 2; ++i) {
        newMarker();
        windows.reviewAnswers = {true};
        windows.formScripts = {Steps{kDie}};
        ui.pins = {"87654321"};
        EXPECT_THROW(runCreate(), ScriptedWizardWindows::RunDied);
        left.push_back(state.containerName);
        EXPECT_EQ(objectsLabelled(state.containerName).size(), 2u);
        EXPECT_EQ(journalSteps(), (StepNames{"description-fetched", "keys-generating", "keys-made"}));
    }
    ASSERT_EQ(journal->unsentKeyPairs(token->serialNumber).size(), 2u);

    ui.messages.clear();
    ui.pinPrompts.clear();
    ui.answers = {Answer::Yes};
    ui.pins = {"87654321"};
    EXPECT_EQ(offerUnsentKeysRemoval(ui, connectors, *token, *journal), KeysRemoval::Removed);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_TRUE(isQuestion(ui.messages[0].kind));
    for (const auto& container : left) EXPECT_NE(ui.messages[0].text.find(container), std::string::npos);
    EXPECT_EQ(ui.messages[0].text.find(sent), std::string::npos);
    EXPECT_EQ(ui.pinPrompts.size(), 1u);
    for (const auto& container : left) EXPECT_TRUE(objectsLabelled(container).empty());
    EXPECT_EQ(objectsLabelled(sent).size(), 2u);
    EXPECT_TRUE(journal->unsentKeyPairs(token->serialNumber).empty());
    EXPECT_EQ(offerUnsentKeysRemoval(ui, connectors, *token, *journal), KeysRemoval::NothingToRemove);
}

}  // namespace
}  // namespace quorvex::test
