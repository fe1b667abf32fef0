#pragma once
#include <cstdint>

#include "common/Result.h"

namespace quorvex::test {

// Passes an encoder's result through and puts its code where the tests look
// for it: 0 for success, else the encoder's number.
template <typename T>
Result<T> withCode(Result<T> result, std::uint32_t& error) {
    error = result ? 0u : static_cast<std::uint32_t>(result.error().value);
    return result;
}

}  // namespace quorvex::test
