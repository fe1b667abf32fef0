#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

#include "crypto/GostAlgorithm.h"
#include "request/CertificationRequest.h"
#include "request/RequestDescription.h"
#include "token/GeneratedKeys.h"
#include "token/PKCSConnector.h"
#include "token/TokenOperations.h"

namespace quorvex {

class Interaction;
struct tokenInfo;

// The request content for a reviewed description on a token: the token's
// model and serial number as the key carrier, the parsed subject and
// alternative name, and the description's key usages, validity, policy
// level, template and identification kind.
RequestContent requestContentFor(const remoteRequestData& description, const tokenInfo& token,
                                 const std::optional<NameComponents>& subject,
                                 const std::optional<NameComponents>& altName);

// The signature mechanism the token signs the request with.
CK_MECHANISM_TYPE requestSignatureMechanism(GostAlgorithm algorithm);

// The key pair a createSignedRequest call generated, present from the moment
// the token made it. After a failure `fate` says whether it was removed again
// (Destroyed) or could not be (Kept); after success it is InUse until the
// send settles it.
struct RequestKeys {
    std::optional<GeneratedKeyPair> pair;
    KeyPairFate fate = KeyPairFate::InUse;
    // The protection attributes the token did not report of the new private
    // key: noted, not held against it.
    std::vector<std::string> unreportedProtection;
    // In: a logged-in session on the same slot the caller already holds, to
    // be used instead of a new login. Out, after success: the logged-in
    // session the request was made in, for the caller to hold until the
    // request is sent or abandoned, so that keys that must go again are
    // removed without asking for the PIN twice.
    std::shared_ptr<TokenSession> login;
    // Called (by the caller's wish) just before the token makes the key pair.
    std::function<void()> beforeGeneration;
};

// Makes the certificate request on the token in `slot`: checks every input
// that could make the request fail, opens a session, logs in (default PIN,
// then the PIN prompt of `ui`), generates the key pair named `containerName`
// (identifier and label), makes sure the token keeps the private key
// non-exportable, reads the public key back, signs the request info on the
// token and checks that signature with the key read back. Returns the DER
// request (1–2 KB, kept in memory as it is), or fails with: encoder code 0 when the subject or the extended
// key usages are missing, CKR_CANCEL when the PIN prompt was cancelled, else a PKCS #11 return value, an
// encoder code or one of the codes of request/EncodeErrors.h and token/TokenObjectErrors.h. The signing-tool
// text of `content` is taken from the token's family, model and hardware version. A key pair generated before
// a later step failed is destroyed again, in a session of its own; `keys` tells what was made and what became
// of it. Shows no message except the PIN prompt.
Result<std::shared_ptr<const std::string>> createSignedRequest(Interaction& ui, PKCSConnector& connector,
                                                               CK_SLOT_ID slot, GostAlgorithm algorithm,
                                                               RequestContent content,
                                                               std::string_view containerName,
                                                               RequestKeys& keys);

// The message the create-request command shows for a failure of
// createSignedRequest; the code is shown as "0x%08x".
std::string createRequestFailureMessage(const ErrorCode& error);

}  // namespace quorvex
