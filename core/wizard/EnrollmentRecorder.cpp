/*
 * Turns a wizard command's steps into journal events for one enrollment, keyed by its marker. The
 * constructor adopts the marker's unfinished enrollment, if any, with its id and whether it was
 * already issued; without a journal or with an empty marker, nothing is recorded. Each step method
 * builds an event and hands it to append, which opens a new enrollment on the first event. ended
 * closes a failed, cancelled or unfinished run with the last message MessageTap saw, or with a
 * text noted on it.
 */
#include "wizard/EnrollmentRecorder.h"

#include <chrono>

#include "crypto/Certificate.h"
#include "crypto/Thumbprint.h"
#include "journal/CertificateFacts.h"
#include "reqsys/ResultDocuments.h"
#include "request/RequestDescription.h"
#include "token/TokenOperations.h"
#include "wizard/OperatorContext.h"

namespace quorvex {
namespace {

JournalEvent stepEvent(EnrollmentStep step) {
    JournalEvent event;
    event.step = step;
    return event;
}

void setToken(JournalEvent& event, const tokenInfo& token) {
    // The family is stored under its journal name from the family traits, not as the enum value.
    event.tokenFamily = std::string(traitsOf(token.family).journalName);
    event.tokenModel = token.model;
    event.tokenSerial = token.serialNumber;
}

}  // namespace

EnrollmentRecorder::EnrollmentRecorder(EnrollmentJournal* journal, std::string marker, MessageTap* tap)
    : journal_(journal), tap_(tap), marker_(std::move(marker)) {
    // A null journal or an empty marker switches the recorder off: journal_ stays null, so append
    // returns at once and earlier_ stays empty.
    if (!journal_ || marker_.empty()) {
        journal_ = nullptr;
        return;
    }
    // Any problem the journal has to report is shown right after the lookup, through the tap's
    // inner interaction.
    earlier_ = journal_->unfinishedFor(marker_);
    sayJournalProblem();
    if (earlier_) {
        // Resuming keeps the earlier id, so new events extend that record.
        id_ = earlier_->id;
        // issued_ turns true if any earlier step was Issued, which keeps certificateFetched from
        // recording the issue twice.
        for (const auto& step : earlier_->steps) issued_ = issued_ || step.step == EnrollmentStep::Issued;
    }
}

void EnrollmentRecorder::append(JournalEvent event) {
    if (!journal_) return;
    // The first event of a new enrollment gets a fresh id and carries the marker; later events are
    // appended under the id alone.
    if (!id_) {
        id_ = EnrollmentJournal::newId();
        event.marker = marker_;
    }
    // The journal helps to resume an enrollment; one that cannot be written
    // must not stop the enrollment itself, which goes on unrecorded.
    if (!journal_->append(*id_, event)) sayJournalProblem();
}

void EnrollmentRecorder::sayJournalProblem() {
    // Said once per run, past the tap: the journal's trouble is not the
    // enrollment's failure text.
    if (!tap_) return;
    if (auto problem = journal_->problemToSay())
        warningBox(tap_->inner(), *problem + " Работа продолжится без журнала заявок.");
}

void EnrollmentRecorder::descriptionFetched(const remoteRequestData& description, const OperatorContext& op) {
    JournalEvent event = stepEvent(EnrollmentStep::DescriptionFetched);
    // For request_id "R" and ord 2 the number reads "R / 2"; without a request_id no number is
    // recorded.
    if (description.request_id)
        event.requestNumber = *description.request_id + " / " + std::to_string(description.ord);
    event.algorithm = std::string(gostAlgorithmName(description.cryptoStandart));
    // The thumbprint is recorded only while an operator is active.
    if (op.active()) event.operatorThumbprint = certificateThumbprintHex(op.certificate.get());
    append(std::move(event));
}

void EnrollmentRecorder::keysGenerating(const std::string& container, const tokenInfo& token) {
    JournalEvent event = stepEvent(EnrollmentStep::KeysGenerating);
    event.container = container;
    setToken(event, token);
    append(std::move(event));
}

void EnrollmentRecorder::keysMade() {
    append(stepEvent(EnrollmentStep::KeysMade));
}

void EnrollmentRecorder::keysRemoved() {
    append(stepEvent(EnrollmentStep::KeysRemoved));
}

void EnrollmentRecorder::sending() {
    append(stepEvent(EnrollmentStep::Sending));
}

void EnrollmentRecorder::requestSent() {
    append(stepEvent(EnrollmentStep::RequestSent));
}

void EnrollmentRecorder::sendRefused() {
    append(stepEvent(EnrollmentStep::SendRefused));
}

void EnrollmentRecorder::sendOutcomeUnknown() {
    append(stepEvent(EnrollmentStep::SendOutcomeUnknown));
}

void EnrollmentRecorder::issued() {
    issued_ = true;
    append(stepEvent(EnrollmentStep::Issued));
}

void EnrollmentRecorder::certificateFetched(const remoteCertificateData& data, const tokenInfo* token) {
    // Issued is recorded at most once per enrollment: after issued(), an earlier Issued step or a
    // previous call, this does nothing.
    if (issued_) return;
    issued_ = true;
    JournalEvent event = stepEvent(EnrollmentStep::Issued);
    // With no id yet, this event opens the enrollment, so it must carry the container and token
    // itself.
    if (!id_) {
        // Begun elsewhere: what the request system and the token say is all there is.
        event.container = data.container;
        if (token) setToken(event, *token);
    }
    append(std::move(event));
}

void EnrollmentRecorder::formAbandoned(std::string_view sentence) {
    // Only noted on the tap as the likely failure text; no journal event is written here.
    if (tap_) tap_->note(std::string(sentence));
}

void EnrollmentRecorder::certificateFormConfirmed() {
    append(stepEvent(EnrollmentStep::CertificateFormConfirmed));
}

void EnrollmentRecorder::certificateWritten(const remoteCertificateData& data, const tokenInfo* token) {
    JournalEvent event = stepEvent(EnrollmentStep::CertificateWritten);
    // Enough to list the certificate and foresee its end once the run is over.
    if (auto certificate = Certificate::fromBytes(data.certificate))
        recordCertificateFacts(*certificate, event);
    if (token) setToken(event, *token);
    event.container = data.container;
    append(std::move(event));
}

void EnrollmentRecorder::retiring() {
    append(stepEvent(EnrollmentStep::Retiring));
}

void EnrollmentRecorder::markerRetired(bool retired, const std::string& reason) {
    // A refused retirement closes the enrollment as Failed, with the given reason as its text.
    if (retired) {
        append(stepEvent(EnrollmentStep::MarkerRetired));
    } else {
        JournalEvent event = stepEvent(EnrollmentStep::Failed);
        event.failureText = reason;
        append(std::move(event));
    }
    // The finished enrollment's marker leaves the journal now, not at the
    // next daily compaction: one rewrite per finished enrollment.
    if (journal_) static_cast<void>(journal_->compact(std::chrono::system_clock::now()));
}

void EnrollmentRecorder::ended(CommandOutcome outcome, const std::optional<std::string>& lastMessage) {
    // Without an id nothing was begun or resumed, so no closing event is written.
    if (!id_) return;  // nothing begun, nothing to say
    switch (outcome) {
        case CommandOutcome::RequestSent:
        case CommandOutcome::CertificateWritten:
        case CommandOutcome::AlreadySent:  // the earlier request stands as it was
            return;
        case CommandOutcome::Failed:
        case CommandOutcome::Cancelled:
        case CommandOutcome::IssueNotCompleted:
            break;
    }
    JournalEvent event = stepEvent(EnrollmentStep::Failed);
    // When no message was seen, the cancellation text is recorded whatever the failing outcome.
    event.failureText = lastMessage ? *lastMessage : std::string("Операция отменена");
    // The code is the one last passed to failureCode(), or empty if none was.
    event.failureCode = failureCode_;
    append(std::move(event));
}

Answer MessageTap::message(MessageKind kind, std::string_view caption, std::string_view text) {
    // Errors and warnings become the candidate failure text before they reach the inner
    // interaction.
    if (kind == MessageKind::Error || kind == MessageKind::Warning) last_ = std::string(text);
    const Answer answer = inner_.message(kind, caption, text);
    // A question counts only when not answered Yes; a Yes leaves the previous text in place.
    if (isQuestion(kind) && answer != Answer::Yes) last_ = std::string(text);
    return answer;
}

}  // namespace quorvex
