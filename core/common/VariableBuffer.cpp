#include "common/VariableBuffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/TemporaryFiles.h"

namespace quorvex {
namespace {

std::string tempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return (dir && *dir) ? dir : "/tmp";
}

// Writes all n bytes at offset; false on any short or failed write.
bool writeAll(int fd, const char* bytes, std::int64_t n, std::int64_t offset) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, bytes, static_cast<std::size_t>(n), offset);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        bytes += w;
        n -= w;
        offset += w;
    }
    return true;
}

// Reads exactly n bytes at offset; false when fewer are there.
bool readAll(int fd, char* out, std::int64_t n, std::int64_t offset) {
    while (n > 0) {
        const ssize_t r = ::pread(fd, out, static_cast<std::size_t>(n), offset);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        out += r;
        n -= r;
        offset += r;
    }
    return true;
}

}  // namespace

ASVariableBuffer::ASVariableBuffer() : memory_(new char[kMemorySize]) {}

ASVariableBuffer::~ASVariableBuffer() {
    if (spillFd_ >= 0) ::close(spillFd_);
    if (!spillFileName_.empty()) {
        ::unlink(spillFileName_.c_str());
        temporaryFiles::forget(spillFileName_);
    }
    delete[] memory_;
}

bool ASVariableBuffer::appendToFile(const char* bytes, std::int64_t n) {
    if (spillFd_ < 0) {
        // mkstemp: unpredictable name, O_EXCL, mode 0600.
        std::string name = tempDirectory() + "/KWQXXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return false;
        spillFd_ = fd;
        spillFileName_ = name;
        temporaryFiles::add(name);
    }
    const std::int64_t fileOffset = length_ > kMemorySize ? length_ - kMemorySize : 0;
    if (writeAll(spillFd_, bytes, n, fileOffset)) return true;
    // Keep the file exactly as long as the content it holds.
    if (::ftruncate(spillFd_, fileOffset) != 0) {
        // Nothing more to do: the length still says how much is valid.
    }
    return false;
}

bool ASVariableBuffer::append(const void* data, std::int64_t n) {
    if (!data || n <= 0) return true;
    if (n > kMaxLength - length_) return false;
    const char* bytes = static_cast<const char*>(data);
    const std::int64_t free = kMemorySize - length_;
    if (free >= n) {
        std::memcpy(memory_ + length_, bytes, static_cast<std::size_t>(n));
        length_ += n;
        return true;
    }
    if (free > 0) {
        // The memory part is written first but only counted once the file took the rest.
        std::memcpy(memory_ + length_, bytes, static_cast<std::size_t>(free));
        const std::int64_t saved = length_;
        length_ = kMemorySize;
        if (!appendToFile(bytes + free, n - free)) {
            length_ = saved;
            return false;
        }
        length_ = saved + n;
        return true;
    }
    if (!appendToFile(bytes, n)) return false;
    length_ += n;
    return true;
}

std::int64_t ASVariableBuffer::read(void* destination, std::int64_t n) {
    if (!destination || n <= 0) return -1;
    if (readPosition_ >= length_) return 0;
    n = std::min(n, length_ - readPosition_);
    char* out = static_cast<char*>(destination);
    std::int64_t memoryPart = 0;
    if (readPosition_ < kMemorySize) {
        memoryPart = std::min(n, kMemorySize - readPosition_);
        std::memcpy(out, memory_ + readPosition_, static_cast<std::size_t>(memoryPart));
    }
    const std::int64_t filePart = n - memoryPart;
    if (filePart > 0) {
        if (spillFd_ < 0) return -1;
        const std::int64_t fileOffset = readPosition_ + memoryPart - kMemorySize;
        if (!readAll(spillFd_, out + memoryPart, filePart, fileOffset)) return -1;
    }
    readPosition_ += n;
    return n;
}

void ASVariableBuffer::clear() {
    const bool fileUsed = length_ > kMemorySize;
    readPosition_ = 0;
    length_ = 0;
    // Cutting the file is a system call: skip it when the file holds nothing.
    if (fileUsed && spillFd_ >= 0 && ::ftruncate(spillFd_, 0) != 0) {
        // A file that cannot be cut is simply overwritten from offset 0.
    }
}

std::string ASVariableBuffer::contents() const {
    std::string out(static_cast<std::size_t>(length_), '\0');
    const std::int64_t inMemory = std::min(length_, kMemorySize);
    std::memcpy(out.data(), memory_, static_cast<std::size_t>(inMemory));
    if (length_ > kMemorySize && spillFd_ >= 0 &&
        !readAll(spillFd_, out.data() + kMemorySize, length_ - kMemorySize, 0))
        out.resize(static_cast<std::size_t>(inMemory));
    return out;
}

}  // namespace quorvex
