#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex {

// The most characters a message shows: the limit the message boxes always had.
inline constexpr std::size_t kMessageTextLimit = 1024;

// A text from outside (a server, a file) made fit to show a person: malformed
// UTF-8 replaced, control characters other than the line break removed (so
// no escape sequence reaches a terminal), invisible characters dealt with as
// withoutInvisibleCharacters does, and anything past `limit` characters cut,
// the last one kept being "…". A limit of 0 cuts nothing.
std::string displayText(std::string_view utf8, std::size_t limit = kMessageTextLimit);

// A text from outside as it is meant to read: the characters that change how
// the rest is shown without being seen themselves are removed (bidirectional
// embeddings, overrides, isolates and marks, zero-width spaces and joiners,
// the byte order mark, soft hyphens, invisible fillers, tag characters and
// other format characters), the line and paragraph separators become line
// breaks, and noncharacters become U+FFFD. Controls are left to the caller.
std::string withoutInvisibleCharacters(std::string_view utf8);

}  // namespace quorvex
