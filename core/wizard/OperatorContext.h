#pragma once
#include <memory>
#include <optional>
#include <string>

#include "crypto/Certificate.h"
#include "reqsys/ResultDocuments.h"
#include "reqsys/ServerSteps.h"

namespace quorvex {

// Operator mode as the main window holds it: the operator certificate from
// the personal store, the rights and authorization token the request system
// granted it, and the agent mode among those rights. All absent for an
// applicant working alone.
struct OperatorContext {
    CertificatePtr certificate;
    std::shared_ptr<const verifyClientResult> authorization;
    bool agentMode = false;

    bool active() const { return certificate != nullptr; }
    std::optional<std::string> authToken() const;
    // The "hash" and "authtoken" fields of the request-system calls.
    OperatorFields fields() const;
};

}  // namespace quorvex
