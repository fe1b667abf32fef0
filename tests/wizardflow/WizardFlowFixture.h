#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "journal/EnrollmentJournal.h"
#include "support/ReqsysPeer.h"
#include "support/ScriptedInteraction.h"
#include "support/ScriptedWizardWindows.h"
#include "support/SoftTokenFixture.h"
#include "token/TokenOperations.h"
#include "wizard/CreateRequestCommand.h"
#include "wizard/GetCertificateCommand.h"

namespace quorvex::test {

// The applicant at the keyboard: scripted answers first; once the scripted
// SMS codes run out, asks the request system for a code and types the one
// the reference server recorded, as a holder reading the SMS would.
class ApplicantInteraction : public ScriptedInteraction {
public:
    explicit ApplicantInteraction(ReqsysPeer& peer) : peer_(peer) {}
    std::optional<std::string> askSmsCode(const std::function<bool()>& resend) override;
    std::string marker;
    // Prompts (counted from 1) at which the applicant mistypes the code.
    std::set<int> wrongCodeAtPrompts;
    int codesRead = 0;

private:
    ReqsysPeer& peer_;
};

// The reference request system and one software token, loaded the way the
// main window loads them, with windows and a user that follow a script.
class WizardFlowFixture : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // A Rutoken-flavoured token (factory PIN) in slot 0 unless told otherwise.
    std::string insertToken(TokenFamily family = TokenFamily::Rutoken,
                            const std::vector<std::string>& createArgs = {});
    // Loads the libraries and selects the first token, as the main window does.
    void loadTokens();
    std::string newMarker(MarkerSpec params = {});

    WizardCommandContext context();
    CommandOutcome runCreate() {
        auto c = context();
        return createRequest(c, ui.marker, token, state);
    }
    CommandOutcome runGet() {
        auto c = context();
        return getCertificate(c, ui.marker, token);
    }

    // The token's objects whose label is `label`, as "class" words.
    std::vector<std::string> objectsLabelled(const std::string& label) const;
    std::string markerState() { return peer.markerRecord(ui.marker)["st.state"]; }
    // The journal's step names for the current marker's enrollment.
    std::vector<std::string> journalSteps() const;

    ReqsysPeer peer;
    SoftTokenFixture tokens;
    ApplicantInteraction ui{peer};
    ScriptedWizardWindows windows;
    ConnectorList connectors;
    std::shared_ptr<const tokenInfo> token;
    std::string tokenName;
    TokenFamily tokenFamily = TokenFamily::Rutoken;
    WizardState state;
    OperatorContext operatorContext;
    StartOver startOver = StartOver::Ask;
    std::filesystem::path journalFolder;
    std::unique_ptr<EnrollmentJournal> journal;
};

// The script of a form window.
using Steps = std::vector<ScriptedWizardWindows::FormStep>;
inline constexpr auto kSend = ScriptedWizardWindows::FormStep::SignAndSend;
inline constexpr auto kSign = ScriptedWizardWindows::FormStep::Sign;
inline constexpr auto kWrite = ScriptedWizardWindows::FormStep::Write;
inline constexpr auto kAbandon = ScriptedWizardWindows::FormStep::Abandon;
inline constexpr auto kDie = ScriptedWizardWindows::FormStep::Die;

}  // namespace quorvex::test
