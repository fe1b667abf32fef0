#pragma once
#include <string>
#include <utility>
#include <vector>

#include "common/OpenSslPtr.h"
#include "crypto/GostAlgorithm.h"

namespace quorvex::test {

// A PKCS #10 request the way the wizard makes one: the subject in the given
// order (UTF-8 strings), the EKUs in Microsoft's extension-request attribute,
// signed with the key. DER.
std::string makeGostRequest(EVP_PKEY* key, const std::vector<std::pair<std::string, std::string>>& subject,
                            const std::vector<std::string>& ekus);

// The same request with one bit of its signature value flipped.
std::string flipSignatureBit(std::string der);

}  // namespace quorvex::test
