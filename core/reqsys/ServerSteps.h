#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>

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

// Fetches and reads the request description for a marker ("/a/get_subject"),
// showing every failure. `lastCode` receives the result code (0 on success).
std::shared_ptr<remoteRequestData> fetchRequestDescription(Interaction& ui, const std::string& marker,
                                                           const OperatorFields& op = {},
                                                           int* lastCode = nullptr);

// Asks the request system to send a new SMS code; shows its failure.
bool requestSmsCode(Interaction& ui, const std::string& marker);

// Confirms receipt of the certificate with the SMS code; shows its failure.
bool confirmCertificateReceipt(Interaction& ui, const std::string& marker, const std::string& smsCode);

// Fetches the issued certificate's data; shows its failure.
std::shared_ptr<remoteCertificateData> fetchCertificateData(Interaction& ui, const std::string& marker,
                                                            const OperatorFields& op = {});

// The issue wait's timings; the defaults are the product's.
struct IssueWaitTiming {
    std::chrono::milliseconds total{90000};
    std::chrono::milliseconds checkInterval{5000};
    std::chrono::milliseconds progressStep{100};
};

// Polls "/a/check-autoenroll" on a worker, one check at a time, until the
// certificate is issued (200), something else is answered (that status), or
// the time is up (-1). Shows the issue wait window; shows no message.
int waitForIssue(Interaction& ui, const std::string& marker, const IssueWaitTiming& timing = {});

}  // namespace quorvex
