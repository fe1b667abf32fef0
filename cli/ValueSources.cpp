/*
 * Gives a value either straight from --NAME or from the first line of the file named by
 * --NAME-file, where "-" means standard input. valueFrom reads both options, calls firstLineOf for
 * the file case, and firstLineOf reads through readLineFrom. A failed read prints its message once
 * in firstLineOf, and valueFrom adds the message for a line that is empty.
 */
#include "ValueSources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "common/AsciiText.h"

namespace quorvex::cli {
namespace {

// Reads up to the first line end, byte by byte, so that standard input keeps
// the rest (a PIN or an SMS code may follow on later lines).
std::optional<std::string> readLineFrom(int fd) {
    std::string line;
    char c;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        // An interrupted read is retried rather than taken as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // End of file also ends the line, so a last line without a newline still counts. An empty
        // file gives "", which valueFrom reports as having no value.
        if (n == 0 || c == '\n') break;
        if (line.size() >= 4096) return std::nullopt;  // not a marker or a code
        line.push_back(c);
    }
    // trimmed also strips the '\r' of a CRLF line end.
    return std::string(trimmed(line));
}

}  // namespace

std::optional<std::string> firstLineOf(const std::string& path) {
    auto fail = [&]() -> std::optional<std::string> {
        std::cerr << "Ошибка: Не удалось прочитать файл " << path << "\n";
        return std::nullopt;
    };
    if (path == "-") {
        auto line = readLineFrom(STDIN_FILENO);
        return line ? line : fail();
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail();
    struct stat st {};
    std::optional<std::string> line;
    // Directories, sockets and other types are not read, but the descriptor is still closed and
    // fail() reports the path.
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
        line = readLineFrom(fd);
    ::close(fd);
    return line ? line : fail();
}

ValueSource valueFrom(Arguments& args, const std::string& name, const std::string& what) {
    ValueSource source;
    const auto direct = args.option("--" + name);
    const auto file = args.option("--" + name + "-file");
    source.given = direct || file;
    // Both options are already marked used here. Returning with given set, no value and failed
    // false is the shape callers treat as a usage error.
    if (direct && file) return source;
    if (direct) {
        source.value = direct;
        return source;
    }
    if (!file) return source;
    source.value = firstLineOf(*file);
    if (!source.value) {
        source.failed = true;
    } else if (source.value->empty()) {
        std::cerr << "Ошибка: В файле " << *file << " нет значения: " << what << "\n";
        // The value is dropped, so a caller never receives an empty string as a value.
        source.value.reset();
        source.failed = true;
    }
    return source;
}

}  // namespace quorvex::cli
