// Fuzzes the enrollment journal's reader and its compaction over a journal
// file of arbitrary bytes (a damaged disk, an edited file): nothing may
// crash, compaction keeps every unfinished enrollment with its steps and
// marker, drops only finished ones and leaves no marker in those it keeps.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "journal/EnrollmentJournal.h"

namespace {

// One private folder for the whole run, removed at exit.
struct Folder {
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvex-fuzz-journal-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

const std::filesystem::path& folder() {
    static const Folder folder;
    return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvex;
    EnrollmentJournal journal(folder());
    std::ofstream(journal.file(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const auto before = journal.records();
    for (const auto& record : before)
        if (record.steps.empty() || record.lastStepText().empty()) std::abort();

    if (!journal.compact(std::chrono::system_clock::now())) std::abort();
    const auto after = journal.records();
    std::size_t at = 0;
    for (const auto& record : before) {
        if (at < after.size() && after[at].id == record.id) {
            const auto& kept = after[at++];
            if (kept.steps.size() != record.steps.size()) std::abort();
            if (kept.finished() ? kept.marker.has_value() : kept.marker != record.marker) std::abort();
        } else if (!record.finished()) {
            std::abort();  // only finished enrollments may go
        }
    }
    if (at != after.size()) std::abort();
    return 0;
}
