#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace quorvex {

// `count` bytes from the cryptographic random generator; nothing when the
// generator fails (never zero-filled or otherwise predictable bytes).
[[nodiscard]] std::optional<std::string> randomBytes(std::size_t count);

}  // namespace quorvex
