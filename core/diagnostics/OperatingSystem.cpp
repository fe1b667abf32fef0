#include "diagnostics/OperatingSystem.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>
#include <string_view>

namespace quorvex {

std::optional<OsVersionRecord> queryOsVersion() {
    return std::nullopt;
}

bool isSupportedWindowsVersion(const OsVersionRecord& r) {
    if (r.major < 5) return false;
    if (r.major == 5 && r.minor == 0) return false;
    if (r.major == 5 && r.minor == 1 && r.servicePackMajor < 3) return false;
    return true;
}

std::string windowsProductName(const OsVersionRecord& r) {
    const bool workstation = r.productType == 1;
    if (r.major == 5 && r.minor == 1) return "Windows XP";
    if (r.major == 5 && r.minor == 2) return "Windows Server 2003";
    if (r.major == 6) {
        switch (r.minor) {
            case 0:
                return workstation ? "Windows Vista" : "Windows Server 2008";
            case 1:
                return workstation ? "Windows 7" : "Windows Server 2008 R2";
            case 2:
                return workstation ? "Windows 8" : "Windows Server 2012";
            case 3:
                return workstation ? "Windows 8.1" : "Windows Server 2012 R2";
            default:
                break;
        }
    }
    if (r.major == 10) return workstation ? "Windows 10" : "Windows Server 2016";
    return "Unknown";
}

bool is64BitSystem() {
    if (sizeof(void*) == 8) return true;
    utsname u{};
    if (uname(&u) != 0) return false;
    const std::string_view machine(u.machine);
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
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::string linuxSystemDescription() {
    std::string name = "Linux";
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
    std::string kernel = uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : std::string("Linux");
    return name + " (" + kernel + " " + (is64BitSystem() ? "64" : "32") + "-bit)";
}

}  // namespace quorvex
