#pragma once
#include <string>
#include <vector>

#include "common/Result.h"
#include "token/PKCSConnector.h"

namespace quorvex {

// One X.509 certificate object on a token and whether the public key it
// certifies lies beside it.
struct TokenCertificate {
    std::string der;
    std::string id;     // CKA_ID: the container the wizard wrote it under
    std::string label;  // CKA_LABEL
    // A public key object on the token holds the certificate's key. The
    // private key stays hidden until the PIN is entered, so this is what can
    // be known without asking for it.
    bool keyPairPresent = false;
};

// Every certificate object on the token in the slot, in the order the token
// lists them, read in a read-only session without login: certificates and
// public keys are public objects, so no PIN is asked. Fails with the return
// value of the call that stopped the reading.
[[nodiscard]] Result<std::vector<TokenCertificate>> readTokenCertificates(PKCSConnector& connector,
                                                                          CK_SLOT_ID slot);

}  // namespace quorvex
