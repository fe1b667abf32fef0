#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvex {

// Reads a whole file named by the user (a certificate, a key, a request, a
// saved description). Only a readable regular file of at most `maxSize`
// bytes is read: a directory, a FIFO, a device or anything larger gives
// nothing, without blocking and without throwing.
inline constexpr std::size_t kMaxInputFileSize = std::size_t{64} * 1024 * 1024;
std::optional<std::string> readInputFile(const std::filesystem::path& path,
                                         std::size_t maxSize = kMaxInputFileSize);

}  // namespace quorvex
