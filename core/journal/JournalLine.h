#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

// One member of a journal line: its name and, for a string or an integer,
// its value. `begin`/`end` span the member in the line's text (name to
// value, without the comma), so a rewrite can cut it and keep the rest as
// written.
struct JournalMember {
    std::string name;
    std::optional<std::string> text;  // a string value, unescaped
    std::optional<long long> number;  // an integer value
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Reads one line of the journal: a JSON object. Nothing when the line is not
// one (a torn line, a foreign one). Objects whose values are all strings and
// integers, as this program writes them, are read by a single pass that
// allocates little; anything else (nested values, other numbers, a newer
// version's lines) goes through the general parser and keeps only its string
// and integer members, without their spans.
std::optional<std::vector<JournalMember>> parseJournalLine(std::string_view line);

// The line without the member spanning [begin, end) and its comma.
std::string withoutMember(std::string_view line, const JournalMember& member);

}  // namespace quorvex
