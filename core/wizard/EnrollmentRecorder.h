#pragma once
#include <optional>
#include <string>

#include "journal/EnrollmentJournal.h"
#include "ui/Interaction.h"
#include "wizard/WizardCommandContext.h"
#include "wizard/WizardState.h"

namespace quorvex {

struct OperatorContext;
struct remoteCertificateData;
struct remoteRequestData;
struct tokenInfo;

// Writes the steps of the enrollment a wizard command works on into the
// journal. The enrollment is the unfinished one begun with the same marker,
// or a new one from its first step on, so a mistyped marker leaves nothing.
// Without a journal it records nothing. A failure to write is not the
// command's failure: the journal only remembers.
class MessageTap;

class EnrollmentRecorder {
public:
    // `tap` sees the messages of the command, for the failure text.
    EnrollmentRecorder(EnrollmentJournal* journal, std::string marker, MessageTap* tap = nullptr);

    // What the journal knew of this marker's enrollment when the command began.
    const std::optional<EnrollmentRecord>& earlier() const { return earlier_; }

    void descriptionFetched(const remoteRequestData& description, const OperatorContext& op);
    // Before the token makes the key pair: a run that dies while it does
    // still leaves the container's name for the next run to clean up.
    void keysGenerating(const std::string& container, const tokenInfo& token);
    void keysMade();
    void keysRemoved();
    // Before the request goes out, then how the send ended.
    void sending();
    void requestSent();
    void sendRefused();
    void sendOutcomeUnknown();
    void issued();
    // The get-certificate command got the certificate: issued, if no earlier
    // step said so (a request made elsewhere begins its enrollment here).
    void certificateFetched(const remoteCertificateData& data, const tokenInfo* token);
    void certificateFormConfirmed();
    // Records the certificate's facts, the token and the container it went to.
    void certificateWritten(const remoteCertificateData& data, const tokenInfo* token);
    // Before the marker is retired, then whether it was: only a retired
    // marker finishes the enrollment.
    void retiring();
    void markerRetired(bool retired, const std::string& reason = {});
    // A numeric code for the failure that may follow (a token's error).
    void failureCode(long long code) { failureCode_ = code; }
    // The user left a form window: what its confirmation said is the reason,
    // unless a later message says more.
    void formAbandoned(std::string_view sentence);
    // How the command ended; a failure, a cancellation or an unfinished issue
    // is recorded with the message the user saw last.
    void ended(CommandOutcome outcome, const std::optional<std::string>& lastMessage);

private:
    void append(JournalEvent event);
    void sayJournalProblem();

    EnrollmentJournal* journal_;
    MessageTap* tap_;
    std::string marker_;
    std::optional<std::string> id_;
    std::optional<EnrollmentRecord> earlier_;
    bool issued_ = false;
    std::optional<long long> failureCode_;
};

// Passes everything to the interaction it wraps and remembers the last error
// or warning shown, for the journal's failure text.
class MessageTap : public Interaction {
public:
    explicit MessageTap(Interaction& inner) : inner_(inner) {}

    const std::optional<std::string>& lastMessage() const { return last_; }
    // The wrapped interaction, for a message that is not the command's outcome.
    Interaction& inner() { return inner_; }
    // A question the user answered other than Yes counts as the reason too.
    // A reason the user saw elsewhere (a window's own confirmation).
    void note(std::string text) { last_ = std::move(text); }

    Answer message(MessageKind kind, std::string_view caption, std::string_view text) override;
    std::optional<std::string> askPin(std::string_view caption, std::string_view prompt) override {
        return inner_.askPin(caption, prompt);
    }
    std::optional<std::string> askSmsCode(const std::function<bool()>& resend) override {
        return inner_.askSmsCode(resend);
    }
    std::optional<std::string> askPassword(std::string_view prompt) override {
        return inner_.askPassword(prompt);
    }
    void setBusy(bool busy) override { inner_.setBusy(busy); }
    void setBusyStep(std::string_view words) override { inner_.setBusyStep(words); }
    void beginWait(WaitWindow window) override { inner_.beginWait(window); }
    void advanceWait(int amount) override { inner_.advanceWait(amount); }
    void endWait() override { inner_.endWait(); }

private:
    Interaction& inner_;
    std::optional<std::string> last_;
};

// Runs a wizard command's steps with its messages tapped and its enrollment
// recorded, ending the record with the message the user saw last.
template <typename Steps>
CommandOutcome runRecorded(WizardCommandContext& context, const std::string& marker, Steps&& steps) {
    MessageTap tap(context.ui);
    WizardCommandContext tapped{tap,
                                context.windows,
                                context.connectors,
                                context.operatorContext,
                                context.issueWait,
                                context.journal,
                                context.startOver};
    EnrollmentRecorder journal(context.journal, marker, &tap);
    const CommandOutcome outcome = steps(tapped, journal);
    journal.ended(outcome, tap.lastMessage());
    return outcome;
}

}  // namespace quorvex
