#pragma once
#include <cstddef>
#include <string_view>

namespace quorvex::test {

// How many times a text occurs in this process's readable memory (its
// mappings read through /proc/self/mem, so guard pages do not fault;
// mappings larger than 256 MiB, the sanitizer's shadow and reservations, are
// skipped). The text is given masked, each byte XOR `mask`, so the search
// itself holds no copy of it.
std::size_t occurrencesInProcessMemory(std::string_view masked, unsigned char mask);

}  // namespace quorvex::test
