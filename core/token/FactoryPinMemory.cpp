/*
 * Keeps a per-user file of the tokens on which the factory PIN was refused. refused scans it line
 * by line for an exact "family serial" match, and remember appends that line once, after creating
 * the state folders. Both treat no file path, an empty serial or any I/O failure as nothing
 * remembered, so neither reports an error to its caller.
 */
#include "token/FactoryPinMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// The file holds a handful of short lines; anything larger is not ours.
constexpr std::size_t kMaxFileSize = 64 * 1024;

std::string lineOf(std::string_view family, std::string_view serial) {
    std::string line(family);
    line += ' ';
    // A serial with a line break would forge another token's line.
    for (char c : serial) line += (c == '\n' || c == '\r') ? '?' : c;
    return line;
}

// Does not follow a final symbolic link, and stops once more than kMaxFileSize bytes are held. A
// failed open gives nothing; a read error keeps what was read so far.
std::optional<std::string> contents(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxFileSize) break;
    }
    ::close(fd);
    return text;
}

}  // namespace

FactoryPinMemory::FactoryPinMemory(std::optional<fs::path> file) : file_(std::move(file)) {}

FactoryPinMemory FactoryPinMemory::forUser() {
    // Only absolute values count, so a relative XDG_STATE_HOME or HOME never places the file
    // relative to the current directory.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return FactoryPinMemory(fs::path(state) / "quorvex" / "factory-pin-refused");
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return FactoryPinMemory(fs::path(home) / ".local" / "state" / "quorvex" / "factory-pin-refused");
    return FactoryPinMemory(std::nullopt);
}

bool FactoryPinMemory::refused(std::string_view family, std::string_view serial) const {
    if (!file_ || serial.empty()) return false;
    const auto text = contents(*file_);
    if (!text) return false;
    const std::string wanted = lineOf(family, serial);
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        // Whole lines are compared, so serial "12" does not match the line for "123"; a last line
        // without a newline still counts.
        if (std::string_view(*text).substr(start, end - start) == wanted) return true;
        start = end + 1;
    }
    return false;
}

void FactoryPinMemory::remember(std::string_view family, std::string_view serial) const {
    if (!file_ || serial.empty() || refused(family, serial)) return;
    // The state folder and its parents are the user's own.
    fs::path partial;
    for (const auto& part : file_->parent_path()) {
        partial /= part;
        // Each ancestor is made in turn from the root down. One that already exists is fine; any
        // other failure drops the memory silently.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
    const int fd = ::open(file_->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    struct stat info {};
    // Appending to someone else's file, or to a device, is no memory of ours.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        const std::string line = lineOf(family, serial) + "\n";
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}

}  // namespace quorvex
