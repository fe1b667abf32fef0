#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "journal/EnrollmentJournal.h"

namespace quorvex {

// Whole files in and out, as the journal tests look at and tamper with them.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A step with no facts of its own.
inline JournalEvent step(EnrollmentStep s) {
    JournalEvent e;
    e.step = s;
    return e;
}

}  // namespace quorvex
