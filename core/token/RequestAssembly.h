#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/GostAlgorithm.h"
#include "reqsys/VariableBuffer.h"
#include "request/CertificationRequest.h"
#include "request/RequestDescription.h"
#include "token/PKCSConnector.h"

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

// Makes the certificate request on the token in `slot`: checks every input
// that could make the request fail, opens a session, logs in (default PIN,
// then the PIN prompt of `ui`), generates the key pair named `containerName`
// (identifier and label), reads its public key back, signs the request info
// on the token and checks that signature with the key read back. Returns the
// DER request, or nothing with `error`: 0 when the subject or the extended key
// usages are missing, else a PKCS #11 return value, an encoder code or one of
// the codes of request/EncodeErrors.h. The signing-tool text of `content` is
// taken from the token's family, model and hardware version. Shows no
// message except the PIN prompt; a key pair already generated stays on the
// token when a later step fails.
std::shared_ptr<ASVariableBuffer> createSignedRequest(Interaction& ui, PKCSConnector& connector,
                                                      CK_SLOT_ID slot, GostAlgorithm algorithm,
                                                      RequestContent content, std::string_view containerName,
                                                      std::uint32_t& error);

// The message the create-request command shows for a failure code of
// createSignedRequest.
std::string createRequestFailureMessage(std::uint32_t error);

}  // namespace quorvex
