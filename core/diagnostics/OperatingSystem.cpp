/*
 * Describes the running system for diagnostics. linuxSystemDescription takes the distribution name
 * from os-release through prettyNameFromOsRelease, then adds the kernel name and release from
 * uname and the word size from is64BitSystem.
 */
#include "diagnostics/OperatingSystem.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>
#include <string_view>

namespace quorvex {

bool is64BitSystem() {
    if (sizeof(void*) == 8) return true;
    utsname u{};
    if (uname(&u) != 0) return false;
    const std::string_view machine(u.machine);
    // A 32-bit build asks the kernel instead: a machine such as "x86_64" or "aarch64" contains
    // "64", and a failed uname counts as 32-bit.
    return machine.find("64") != std::string_view::npos;
}

std::optional<std::string> prettyNameFromOsRelease(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        static constexpr std::string_view kKey = "PRETTY_NAME=";
        if (line.rfind(kKey, 0) != 0) continue;
        std::string value = line.substr(kKey.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // Only the first PRETTY_NAME line counts, so an empty value gives nothing even when a
        // later line has one.
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::string linuxSystemDescription() {
    std::string name = "Linux";
    // The /usr/lib file is read only when the /etc one is missing or names nothing.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        if (!file) continue;
        std::stringstream text;
        text << file.rdbuf();
        if (auto pretty = prettyNameFromOsRelease(text.str())) {
            name = *pretty;
            break;
        }
    }
    utsname u{};
    // Without uname the kernel part is just "Linux", e.g. "Linux (Linux 64-bit)" when no
    // os-release names the distribution either.
    std::string kernel = uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : std::string("Linux");
    return name + " (" + kernel + " " + (is64BitSystem() ? "64" : "32") + "-bit)";
}

}  // namespace quorvex
