/*
 * Counts occurrences of an XOR-masked byte string in this process's readable memory. It parses
 * /proc/self/maps into address ranges and skips unreadable, [vvar], [vsyscall] and very large
 * mappings. Each range is read through /proc/self/mem in 1 MiB chunks into an anonymous buffer.
 * Each chunk is scanned with memchr for the unmasked first byte before the rest is compared. Empty
 * text, or a failure to open /proc/self/mem or map the buffer, gives 0.
 */
#include "support/ProcessMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace quorvex::test {

std::size_t occurrencesInProcessMemory(std::string_view masked, unsigned char mask) {
    if (masked.empty()) return 0;
    std::vector<std::pair<unsigned long, unsigned long>> regions;
    {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            unsigned long begin = 0, end = 0;
            char permissions[5] = {};
            // Lines that do not parse as "begin-end perms" are skipped.
            if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, permissions) != 3) continue;
            if (permissions[0] != 'r') continue;
            if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos)
                continue;
            // 256UL << 20 is 268435456 bytes. Anything larger is left unread.
            if (end - begin > (256UL << 20)) continue;
            regions.emplace_back(begin, end);
        }
    }
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // A mapping made after the list was taken: the search never reads its
    // own buffer.
    constexpr std::size_t kChunk = 1 << 20;
    void* mapped = ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        ::close(fd);
        return 0;
    }
    auto* buffer = static_cast<unsigned char*>(mapped);
    const std::size_t length = masked.size();
    // memchr needs the real byte. For example, masked byte 0x41 with mask 0x01 searches for 0x40.
    const unsigned char first = static_cast<unsigned char>(masked[0]) ^ mask;
    auto matchesAt = [&](const unsigned char* p) {
        for (std::size_t i = 0; i < length; ++i)
            if ((p[i] ^ mask) != static_cast<unsigned char>(masked[i])) return false;
        return true;
    };
    std::size_t found = 0;
    for (const auto& [begin, end] : regions) {
        unsigned long at = begin;
        while (at < end) {
            const std::size_t want = std::min<unsigned long>(kChunk, end - at);
            const ssize_t got = ::pread(fd, buffer, want, static_cast<off_t>(at));
            // A failed or empty read, such as an unreadable page, abandons the rest of this region
            // and moves on to the next one.
            if (got <= 0) break;
            const std::size_t size = static_cast<std::size_t>(got);
            // Matches that start in this chunk; the next chunk begins
            // length - 1 bytes earlier, so one across the edge is seen once.
            const std::size_t last = size >= length ? size - length : 0;
            for (std::size_t pos = 0; size >= length && pos <= last;) {
                auto* hit = static_cast<unsigned char*>(std::memchr(buffer + pos, first, last - pos + 1));
                if (!hit) break;
                if (matchesAt(hit)) ++found;
                pos = static_cast<std::size_t>(hit - buffer) + 1;
            }
            // Stops after a short read, at the region's end, or when the chunk is shorter than the
            // text.
            if (size < want || at + size >= end || size < length) break;
            // With length 5 and a full 1048576-byte chunk, matches start at offsets up to 1048571,
            // and the next chunk begins 1048572 bytes later. A match starting at 1048572 to
            // 1048575 is found there at offset 0 to 3.
            at += size - (length - 1);
        }
    }
    ::munmap(mapped, kChunk);
    ::close(fd);
    return found;
}

}  // namespace quorvex::test
