#include "common/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvex {

std::optional<std::string> readInputFile(const std::filesystem::path& path, std::size_t maxSize) {
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= maxSize) {
        std::string content;
        content.reserve(static_cast<std::size_t>(st.st_size));
        char chunk[32768];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            if (n == 0) {
                bytes = std::move(content);
                break;
            }
            // A file that grows while it is read is held to the same limit.
            if (content.size() + static_cast<std::size_t>(n) > maxSize) break;
            content.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace quorvex
