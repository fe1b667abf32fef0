#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace quorvex {

// One line from a file descriptor (a terminal or a pipe), read a byte at a
// time with read(2): nothing is read ahead into a stdio or stream buffer, so
// a PIN or password on standard input never waits in one for the rest of
// the run. The line goes into a buffer reserved once (no reallocation leaves
// a copy behind); bytes past `limit` are read and dropped; the line break and
// a carriage return before it are not part of the line. Nothing at end of
// input or on a read error.
std::optional<std::string> readInputLine(int fd, std::size_t limit = 1024);

// Overwrites a text's whole buffer (capacity, not just size) with zeros in a
// way the compiler does not remove, then empties it.
void wipeText(std::string& text);

}  // namespace quorvex
