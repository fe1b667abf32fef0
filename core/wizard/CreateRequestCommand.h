#pragma once
#include <memory>
#include <optional>
#include <string>

#include "token/PKCSConnector.h"
#include "wizard/WizardCommandContext.h"
#include "wizard/WizardState.h"

namespace quorvex {

struct tokenInfo;

// Whether a token of this family may carry a request that names the carrier
// type `tokenType` ("token_type", compared without regard to case). Types the
// wizard does not know, and the user type, accept every family.
bool carrierTypeAccepted(const std::optional<std::string>& tokenType, TokenFamily family);

// "Создать запрос": fetches the description for the marker, checks that the
// token can serve it, lets the user review it, makes the key pair and the
// signed request on the token, shows the request form for signing and
// sending and, when the request system issues the certificate at once, waits
// for it and goes on with the get-certificate command on the same token.
// `token` is the token selected when the command starts; it is used for
// every step. Updates `state` as the main window keeps it.
CommandOutcome createRequest(WizardCommandContext& context, const std::string& marker,
                             std::shared_ptr<const tokenInfo> token, WizardState& state);

}  // namespace quorvex
