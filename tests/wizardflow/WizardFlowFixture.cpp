/*
 * Test-side plumbing for the wizard flow tests: a scripted applicant who types SMS codes, and the
 * fixture that prepares the journal, the software token and the command context. SetUp gives each
 * test an empty journal folder, insertToken and loadTokens create and select the token, and
 * newMarker stores the marker that runCreate and runGet pass on. The helpers then read the results
 * back from the journal, the request system peer and the token's object list.
 */
#include "WizardFlowFixture.h"

#include <filesystem>
#include <sstream>

namespace quorvex::test {

// Scripted codes are used first; prompts are counted only after they run out, so
// wrongCodeAtPrompts counts from the first unscripted prompt.
std::optional<std::string> ApplicantInteraction::askSmsCode(const std::function<bool()>& resend) {
    if (!smsCodes.empty()) return ScriptedInteraction::askSmsCode(resend);
    ++smsPrompts;
    // A mistyped prompt returns a wrong code without calling resend, so no new SMS is recorded for
    // it.
    if (wrongCodeAtPrompts.count(smsPrompts)) return std::string("000000");
    resendResults.push_back(resend());
    // A failed resend cancels the prompt, and nothing is read from the peer.
    if (!resendResults.back()) return std::nullopt;
    ++codesRead;
    return peer_.latestSmsCode(marker);
}

void WizardFlowFixture::SetUp() {
    ASSERT_TRUE(peer.running());
    // The process id and the test name give each run its own folder, and removing it first means
    // earlier records never count.
    journalFolder = std::filesystem::temp_directory_path() /
                    ("quorvex-flow-journal-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(journalFolder);
    journal = std::make_unique<EnrollmentJournal>(journalFolder);
}

void WizardFlowFixture::TearDown() {
    // The token came from listing the loaded connectors, so it is released before they are
    // unloaded.
    token.reset();
    unloadConnectors(connectors);
    journal.reset();
    std::filesystem::remove_all(journalFolder);
}

std::vector<std::string> WizardFlowFixture::journalSteps() const {
    // A finished enrollment keeps no marker: then the latest one is meant.
    const auto records = journal->records();
    // When no record keeps the current marker, the last record is used; when several match, the
    // last match wins.
    const EnrollmentRecord* found = records.empty() ? nullptr : &records.back();
    for (const auto& record : records)
        if (record.marker && *record.marker == ui.marker) found = &record;
    std::vector<std::string> names;
    if (found)
        for (const auto& step : found->steps) names.emplace_back(stepName(step.step));
    return names;
}

std::string WizardFlowFixture::insertToken(TokenFamily family, const std::vector<std::string>& createArgs) {
    std::vector<std::string> args = createArgs;
    // The slot arguments go after the caller's own arguments.
    args.insert(args.end(), {"--slot", "0"});
    tokenFamily = family;
    tokenName = tokens.createToken(family, args);
    return tokenName;
}

void WizardFlowFixture::loadTokens() {
    // Unloading first makes the listing see tokens created since the last load.
    unloadConnectors(connectors);
    ASSERT_TRUE(loadConnectors(connectors));
    auto list = enumerateTokens(connectors);
    ASSERT_FALSE(list.empty()) << "no token listed";
    token = list.front();
}

std::string WizardFlowFixture::newMarker(MarkerSpec params) {
    ui.marker = peer.createMarker(params);
    return ui.marker;
}

WizardCommandContext WizardFlowFixture::context() {
    IssueWaitTiming quick;
    // Short waits keep the issue wait bounded at 8 s with a check every 150 ms.
    quick.total = std::chrono::milliseconds(8000);
    quick.checkInterval = std::chrono::milliseconds(150);
    quick.progressStep = std::chrono::milliseconds(50);
    return WizardCommandContext{ui, windows, connectors, operatorContext, quick, journal.get(), startOver};
}

std::vector<std::string> WizardFlowFixture::objectsLabelled(const std::string& label) const {
    std::string out;
    // A nonzero tool status fails the test but still parses what was printed.
    EXPECT_EQ(tokens.tokenctl(tokenFamily, {"objects", "--name", tokenName}, &out), 0);
    std::vector<std::string> classes;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string number, cls, objectLabel;
        std::getline(fields, number, '\t');
        std::getline(fields, cls, '\t');
        std::getline(fields, objectLabel, '\t');
        // Each line reads as number, class and label, separated by tabs; only the class of
        // matching lines is kept.
        if (objectLabel == label) classes.push_back(cls);
    }
    return classes;
}

}  // namespace quorvex::test
