#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace quorvex {

// The operating system's true version, in the terms of the Windows version
// record the CA's support staff read: numbers, service pack and product type.
struct OsVersionRecord {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::string servicePack;  // e.g. "Service Pack 3"; empty when none
    std::uint16_t servicePackMajor = 0;
    std::uint16_t servicePackMinor = 0;
    std::uint8_t productType = 1;  // 1 = workstation
};

// The platform's true version record. Linux has none, which switches off
// every rule written for Windows versions.
[[nodiscard]] std::optional<OsVersionRecord> queryOsVersion();

// The minimum the program supports: Windows XP SP3, Server 2003, and every
// version from 6 on.
bool isSupportedWindowsVersion(const OsVersionRecord& record);

// The product name for the diagnostics report ("Windows 7", "Windows Server
// 2008 R2", ..., "Unknown").
std::string windowsProductName(const OsVersionRecord& record);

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
