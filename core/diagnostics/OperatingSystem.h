#pragma once
#include <optional>
#include <string>

namespace quorvex {

// Whether the machine is 64-bit: a 64-bit build, or a 32-bit process on a
// 64-bit kernel.
bool is64BitSystem();

// This system in words for the diagnostics report: the distribution's name
// (os-release PRETTY_NAME, else "Linux"), the kernel release and the word size,
// e.g. "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64 64-bit)".
std::string linuxSystemDescription();

// The distribution's PRETTY_NAME from an os-release text; nothing when absent.
[[nodiscard]] std::optional<std::string> prettyNameFromOsRelease(const std::string& text);

}  // namespace quorvex
