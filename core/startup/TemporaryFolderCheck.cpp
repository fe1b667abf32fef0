/*
 * Finds the user's temporary folder and proves a file can be created there; on failure it returns
 * the folder and the system's reason.
 */
#include "startup/TemporaryFolderCheck.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace quorvex {

std::string temporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

std::optional<TemporaryFolderFailure> testTemporaryFolder(const std::string& folder) {
    std::string pattern = folder;
    // The slash is added only when missing, so "/tmp" and "/tmp/" both give "/tmp/KWQ-XXXXXX".
    if (pattern.empty() || pattern.back() != '/') pattern.push_back('/');
    pattern += "KWQ-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp creates the file exclusively with a fresh name, mode 0600.
    const int fd = mkstemp(name.data());
    if (fd < 0) return TemporaryFolderFailure{folder, russianSystemErrorText(errno)};
    close(fd);
    unlink(name.data());
    return std::nullopt;
}

}  // namespace quorvex
