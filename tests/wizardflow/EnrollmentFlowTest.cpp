// The two wizard commands end to end against the reference request system
// and the software token, with the user and the windows following a script.
#include <gtest/gtest.h>

#include "WizardFlowFixture.h"
#include "crypto/Certificate.h"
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

    // The main window's members.
    EXPECT_EQ(state.lastResultCode, 0);
    ASSERT_TRUE(state.currentRequest);
    ASSERT_TRUE(state.requestBytes);
    EXPECT_GT(state.requestBytes->length(), 0);
    EXPECT_EQ(state.containerName.rfind("KWQ-", 0), 0u) << state.containerName;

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

TEST_F(EnrollmentFlow, KeysOfARefusedRequestGoAndThoseOfAnUnansweredOneStay) {
    insertToken();
    loadTokens();

    // The request system refused the only send: nobody will ask for these keys.
    newMarker();
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend, kAbandon}};
    ui.wrongCodeAtPrompts = {1};
    EXPECT_EQ(runCreate(), CommandOutcome::Cancelled);
    ASSERT_TRUE(state.generatedKeys);
    EXPECT_EQ(state.generatedKeys->container, state.containerName);
    EXPECT_EQ(state.keysFate, KeyPairFate::Destroyed);
    EXPECT_TRUE(objectsLabelled(state.containerName).empty());
    EXPECT_EQ(markerState(), "new");

    // The send got no answer: the request may be with the CA, so its keys stay.
    ui.messages.clear();
    newMarker();
    windows.reviewAnswers = {true};
    windows.formScripts = {Steps{kSend, kAbandon}};
    peer.setFault("/a/set_request", FaultSpec{.drop = true, .times = 1});
    EXPECT_EQ(runCreate(), CommandOutcome::Cancelled);
    EXPECT_EQ(state.keysFate, KeyPairFate::SendUnknown);
    EXPECT_EQ(objectsLabelled(state.containerName).size(), 2u);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().kind, Kind::Warning);
    EXPECT_EQ(ui.lastText(), formatMessage(kSendOutcomeUnknownMessage, {state.containerName}));
}

}  // namespace
}  // namespace quorvex::test
