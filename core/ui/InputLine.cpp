#include "ui/InputLine.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Cancellation.h"

namespace quorvex {

void wipeText(std::string& text) {
    if (text.capacity() > 0) {
        // The volatile pointer keeps the stores: the buffer is about to die.
        volatile char* bytes = text.data();
        for (std::size_t i = 0; i < text.capacity(); ++i) bytes[i] = 0;
    }
    text.clear();
}

std::optional<std::string> readInputLine(int fd, std::size_t limit) {
    std::string line;
    line.reserve(limit + 1);
    bool any = false;
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        // A termination signal that asks the run to cancel ends the answer.
        if (n < 0 && errno == EINTR && !cancellation::requested()) continue;
        if (n <= 0) {
            if (any) break;
            wipeText(line);
            return std::nullopt;
        }
        any = true;
        if (byte == '\n') break;
        if (line.size() < limit) line.push_back(byte);
        byte = 0;
    }
    if (!line.empty() && line.back() == '\r') {
        line.back() = 0;
        line.pop_back();
    }
    return line;
}

}  // namespace quorvex
