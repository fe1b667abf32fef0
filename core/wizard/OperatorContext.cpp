/*
 * Derives the request-system call fields from the operator mode: the certificate's thumbprint, and
 * the authorization token when one was granted.
 */
#include "wizard/OperatorContext.h"

#include "crypto/Thumbprint.h"

namespace quorvex {

std::optional<std::string> OperatorContext::authToken() const {
    // Without authorization there is no token to send.
    if (!authorization) return std::nullopt;
    return authorization->authToken;
}

OperatorFields OperatorContext::fields() const {
    OperatorFields out;
    out.thumbprintHex = certificateThumbprintHex(certificate.get());
    out.authToken = authToken();
    return out;
}

}  // namespace quorvex
