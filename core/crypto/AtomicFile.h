#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "common/Result.h"

namespace quorvex {

// Writes `bytes` to `target` through a private temporary file (mkstemp) in the
// same directory, then renames it into place, so readers never see a
// half-written file. The file gets `mode`. Fails with the errno value.
[[nodiscard]] Status writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                         mode_t mode);

}  // namespace quorvex
