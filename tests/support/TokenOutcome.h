#pragma once
#include <gtest/gtest.h>

#include "common/Result.h"
#include "token/Pkcs11Gost.h"

namespace quorvex::test {

// A token operation's outcome as the return value the tests compare: CKR_OK
// for success, else the failure's number, which must be a PKCS #11 one.
template <typename T>
CK_RV tokenOutcome(const Result<T>& result) {
    if (result) return CKR_OK;
    EXPECT_EQ(result.error().origin, ErrorOrigin::Pkcs11) << std::hex << result.error().value;
    return static_cast<CK_RV>(result.error().value);
}

}  // namespace quorvex::test
