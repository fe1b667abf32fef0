#pragma once
#include <functional>
#include <memory>

#include "crypto/Certificate.h"
#include "reqsys/ResultDocuments.h"

namespace quorvex {

class Interaction;

struct OperatorVerificationOptions {
    // The local calendar year; tests fix it to reach the rule for GOST R 34.10-2001.
    std::function<int()> localYear;
};

// Logs the operator certificate in at the authorization server and asks the
// request system for its rights ("/a/cert_verify"). Returns the rights with
// the authorization token when the certificate may act as agent or client;
// otherwise shows why and returns nullptr.
[[nodiscard]] std::shared_ptr<verifyClientResult> verifyOperatorCertificate(
    Interaction& ui, const CertificatePtr& certificate, const OperatorVerificationOptions& options = {});

}  // namespace quorvex
