#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/Result.h"
#include "reqsys/ResultDocuments.h"
#include "request/RequestDescription.h"
#include "ui/Interaction.h"

namespace quorvex {

// What operator mode adds to the request-system calls: the operator
// certificate's thumbprint ("hash") and the authorization token.
struct OperatorFields {
    std::optional<std::string> thumbprintHex;
    std::optional<std::string> authToken;
};

// The steps below show every failure they meet; the failure they return is
// the RequestSystemError shown.

// Fetches and reads the request description for a marker ("/a/get_subject").
Result<std::shared_ptr<remoteRequestData>> fetchRequestDescription(Interaction& ui, const std::string& marker,
                                                                   const OperatorFields& op = {});

// Asks the request system to send a new SMS code.
Status requestSmsCode(Interaction& ui, const std::string& marker);

// Confirms receipt of the certificate with the SMS code.
Status confirmCertificateReceipt(Interaction& ui, const std::string& marker, const std::string& smsCode);

// Fetches the issued certificate's data.
Result<std::shared_ptr<remoteCertificateData>> fetchCertificateData(Interaction& ui,
                                                                    const std::string& marker,
                                                                    const OperatorFields& op = {});

// The issue wait's timings; the defaults are the product's.
struct IssueWaitTiming {
    std::chrono::milliseconds total{90000};
    std::chrono::milliseconds checkInterval{5000};
    std::chrono::milliseconds progressStep{100};
};

// Polls "/a/check-autoenroll" on a worker, one check at a time, until the
// certificate is issued (success), something else is answered (httpError of
// that status), or the time is up (httpError(-1)). Shows the issue wait
// window; shows no message.
Status waitForIssue(Interaction& ui, const std::string& marker, const IssueWaitTiming& timing = {});

}  // namespace quorvex
