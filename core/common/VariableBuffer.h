#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex {

// A growable byte buffer: the first 64 KiB live in memory, the rest in one
// private temporary file (unique name, O_EXCL, mode 0600) that is removed when
// the buffer is destroyed. Holds response bodies, form bodies and document texts.
class ASVariableBuffer {
public:
    static constexpr std::int64_t kMemorySize = 65536;
    // No content grows past this: the spill file stays bounded whatever a server sends.
    static constexpr std::int64_t kMaxLength = std::int64_t{64} * 1024 * 1024;

    ASVariableBuffer();
    virtual ~ASVariableBuffer();
    ASVariableBuffer(const ASVariableBuffer&) = delete;
    ASVariableBuffer& operator=(const ASVariableBuffer&) = delete;

    // Adds n bytes at the end. All or nothing: false (and the content
    // unchanged) when the spill file cannot take every byte or the content
    // would grow past kMaxLength.
    bool append(const void* bytes, std::int64_t n);
    bool append(std::string_view bytes) {
        return append(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }

    // Bytes read into destination, 0 at the end, -1 on error.
    std::int64_t read(void* destination, std::int64_t n);
    std::int64_t remaining() const { return length_ - readPosition_; }
    std::int64_t length() const { return length_; }
    void rewind() { readPosition_ = 0; }
    // Empties the buffer; an existing spill file is cut to size 0 and reused.
    void clear();

    // The whole content (from offset 0) as one string, for small bodies.
    std::string contents() const;
    // The spill file's path, empty while everything fits in memory.
    const std::string& spillFileName() const { return spillFileName_; }

private:
    bool appendToFile(const char* bytes, std::int64_t n);

    char* memory_;
    int spillFd_ = -1;
    std::int64_t readPosition_ = 0;
    std::int64_t length_ = 0;
    std::string spillFileName_;
};

}  // namespace quorvex
