#pragma once
#include <optional>
#include <string>

#include "common/SystemErrorText.h"

namespace quorvex {

// Why a file could not be made in the temporary folder.
struct TemporaryFolderFailure {
    std::string folder;  // the folder tried
    std::string reason;  // the system's reason, in Russian where we know it
};

// The user's temporary folder: $TMPDIR when set, else /tmp.
std::string temporaryFolder();

// Proves that the program can keep temporary files (spill buffers, forms):
// creates a file with a unique name (prefix "KWQ-") in `folder`, then closes
// and removes it. Nothing on success.
[[nodiscard]] std::optional<TemporaryFolderFailure> testTemporaryFolder(
    const std::string& folder = temporaryFolder());

}  // namespace quorvex
