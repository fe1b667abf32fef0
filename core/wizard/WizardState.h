#pragma once
#include <optional>
#include <string>

#include "token/GeneratedKeys.h"

namespace quorvex {

// What a create-request run leaves for its front end: the key container it
// made and what became of the key pair, so that the front end can name the
// container whenever keys are on the token. The next run overwrites it.
struct WizardState {
    // The key container made for the current request.
    std::string containerName;
    // The key pair this run generated, once the token made it, and what
    // became of it: removed again when the request never reached the request
    // system, kept when it did or may have.
    std::optional<GeneratedKeyPair> generatedKeys;
    KeyPairFate keysFate = KeyPairFate::InUse;

    // Keys of this run are on the token.
    bool keysOnToken() const { return generatedKeys && keysFate != KeyPairFate::Destroyed; }
};

// How a command ended, for front ends that report it (the command-line exit
// code). Every failure has already been shown when the command returns.
enum class CommandOutcome {
    Failed,              // a step failed and said why
    Cancelled,           // the user declined a question, the review or the form
    AlreadySent,         // the marker's request went out before; not started over
    RequestSent,         // the request is with the CA; the certificate comes later
    IssueNotCompleted,   // automatic issue was announced but did not finish in time
    CertificateWritten,  // the certificate is on the token and the marker retired
};

}  // namespace quorvex
