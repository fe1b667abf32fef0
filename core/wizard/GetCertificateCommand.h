#pragma once
#include <memory>
#include <string>

#include "wizard/WizardCommandContext.h"
#include "wizard/WizardState.h"

namespace quorvex {

struct tokenInfo;
class EnrollmentRecorder;

// "Получить сертификат": fetches the issued certificate for the marker,
// checks that its key is on `token`, shows the certificate form for the
// holder's confirmation, writes the certificate next to its key and retires
// the marker. The marker stays valid after any failure or abandonment, so
// the command can be repeated.
CommandOutcome getCertificate(WizardCommandContext& context, const std::string& marker,
                              std::shared_ptr<const tokenInfo> token);

// The same steps recorded into an enrollment already under way (the
// create-request command going on after an automatic issue).
CommandOutcome getCertificate(WizardCommandContext& context, const std::string& marker,
                              std::shared_ptr<const tokenInfo> token, EnrollmentRecorder& journal);

}  // namespace quorvex
