#pragma once
#include <memory>
#include <optional>
#include <string>

#include "request/RequestDescription.h"
#include "token/GeneratedKeys.h"

namespace quorvex {

// What the main window keeps between commands. The create-request command
// overwrites all of it on every run; nothing else survives a command.
struct WizardState {
    // Result code of the latest request-description call (0 on success).
    int lastResultCode = 0;
    // The description of the request being created; set once the token passed
    // the algorithm and carrier checks.
    std::shared_ptr<remoteRequestData> currentRequest;
    // The signed certificate request, empty when key generation failed.
    std::shared_ptr<const std::string> requestBytes;  // DER
    // The key container made for the current request.
    std::string containerName;
    // The key pair this run generated for the current request, once the
    // token made it, and what became of it: destroyed again when the request
    // never reached the request system, kept when the send got no answer.
    std::optional<GeneratedKeyPair> generatedKeys;
    KeyPairFate keysFate = KeyPairFate::InUse;
};

// How a command ended, for front ends that report it (the command-line exit
// code). Every failure has already been shown when the command returns.
enum class CommandOutcome {
    Failed,              // a step failed and said why
    Cancelled,           // the user declined a question, the review or the form
    RequestSent,         // the request is with the CA; the certificate comes later
    IssueNotCompleted,   // automatic issue was announced but did not finish in time
    CertificateWritten,  // the certificate is on the token and the marker retired
};

}  // namespace quorvex
