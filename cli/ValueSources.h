#pragma once
#include <optional>
#include <string>

#include "Verb.h"

namespace quorvex::cli {

// Where a value the user gives comes from: the command line (--NAME VALUE) or
// the first line of a file (--NAME-file PATH, "-" for standard input), so
// that it need not appear in the process list.
struct ValueSource {
    std::optional<std::string> value;
    bool given = false;   // either option was given
    bool failed = false;  // the file could not be read (the message was printed)
};

// Reads --NAME and --NAME-file; both at once is a usage error (`given` with
// no value and no failure). `what` names the value in messages.
ValueSource valueFrom(Arguments& args, const std::string& name, const std::string& what);

// The first line of a file ("-": standard input) without its line end and
// surrounding blanks; nothing (after the message "Не удалось прочитать файл
// PATH") when the path is not a readable regular file, FIFO or terminal.
std::optional<std::string> firstLineOf(const std::string& path);

}  // namespace quorvex::cli
