#include "crypto/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvex {

Status writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
    std::string pattern = (target.parent_path() / ".quorvex-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) return systemError(errno);
    int error = 0;
    if (fchmod(fd, mode) != 0) error = errno;
    std::size_t written = 0;
    while (!error && written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno != EINTR) error = errno;
        } else {
            written += static_cast<std::size_t>(n);
        }
    }
    if (!error && fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && std::rename(pattern.c_str(), target.c_str()) != 0) error = errno;
    if (!error) return {};
    ::unlink(pattern.c_str());
    return systemError(error);
}

}  // namespace quorvex
