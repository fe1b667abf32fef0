#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ui/Interaction.h"

namespace quorvex::cli {

// Why an output file cannot be written at `path`, in Russian; nothing when
// it can: its folder exists and may be written, and a file already there is
// a regular file that may be written (not a folder, a device or a pipe).
std::optional<std::string> outputFileProblem(const std::string& path);

// Checks every given output path before any work is done (before a key is
// made on a token): the first one that cannot be written is reported as
// "Не удалось записать файл %s: <reason>" and false returned.
[[nodiscard]] bool outputFilesWritable(Interaction& ui, const std::vector<std::optional<std::string>>& paths);

}  // namespace quorvex::cli
