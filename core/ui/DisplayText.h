#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex {

// The most characters a message shows: the limit the message boxes always had.
inline constexpr std::size_t kMessageTextLimit = 1024;

// A text from outside (a server, a file) made fit to show a person: malformed
// UTF-8 replaced, control characters other than the line break removed (so
// no escape sequence reaches a terminal), and anything past `limit`
// characters cut, the last one kept being "…". A limit of 0 cuts nothing.
std::string displayText(std::string_view utf8, std::size_t limit = kMessageTextLimit);

}  // namespace quorvex
