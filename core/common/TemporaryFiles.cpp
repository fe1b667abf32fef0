/*
 * Keeps registered temporary file paths in one set behind one mutex; add and forget edit it, and
 * removeAll unlinks each path and empties it.
 */
#include "common/TemporaryFiles.h"

#include <unistd.h>

#include <mutex>
#include <set>

namespace quorvex::temporaryFiles {
namespace {

struct Registry {
    std::mutex lock;
    // A set, so registering a path twice keeps one entry and a single forget removes it.
    std::set<std::string> paths;
};

// Never destroyed: a signal may arrive while static destructors run.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

void add(const std::string& path) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.paths.insert(path);
}

void forget(const std::string& path) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.paths.erase(path);
}

int removeAll() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    int removed = 0;
    // Counts only successful unlinks; a path that fails to unlink is still dropped by the clear
    // below.
    for (const auto& path : r.paths) removed += ::unlink(path.c_str()) == 0;
    r.paths.clear();
    return removed;
}

}  // namespace quorvex::temporaryFiles
