#pragma once
#include <memory>
#include <string>

#include "ui/Interaction.h"
#include "wizard/OperatorContext.h"
#include "wizard/WizardWindows.h"

namespace quorvex {

struct tokenInfo;
class EnrollmentRecorder;

// What the create-request command lends the form window: the request it
// made and where it was made.
struct RequestContext {
    std::string containerName;
    std::shared_ptr<const tokenInfo> token;
    std::string marker;
    std::shared_ptr<const std::string> requestBytes;  // DER
};

// The request form's "Подписать и отправить": the applicant's SMS code (or,
// in operator mode, the operator's CMS countersignature of the request) and
// the request sent to "/a/set_request". Every failure is shown once and
// leaves the window open for another try. Only the protocol's refusal (403)
// proves the request system kept nothing; any other failed answer, or none,
// leaves the request possibly with the CA, and the message says so once.
// The journal learns of each send before it goes out and how it ended.
class RequestFormActions : public FormActions {
public:
    RequestFormActions(Interaction& ui, const RequestContext& request, const OperatorContext& op,
                       EnrollmentRecorder* journal = nullptr);

    bool signAndSend() override;

    // After a successful send: the request system announced automatic issue
    // (response header "X-Autoenroll: yes").
    bool autoEnrollRequested() const { return autoEnroll_; }
    // A send ended without acceptance or refusal (no answer, a redirect, a
    // gateway's or server's failure): the request may have reached the CA.
    bool sendAnswerLost() const { return answerLost_; }
    bool mayHaveBeenSent() const override { return answerLost_; }

private:
    Interaction& ui_;
    const RequestContext& request_;
    const OperatorContext& operator_;
    EnrollmentRecorder* journal_;
    bool autoEnroll_ = false;
    bool answerLost_ = false;
};

}  // namespace quorvex
