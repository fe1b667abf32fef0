/*
 * Finds and loads each token family's PKCS #11 library and describes the result. libraryCandidates
 * orders the files to try, and loadFamilyLibrary walks them: it prefers one that initialises and
 * falls back to the first that loads but will not initialise. loadConnectors does this for every
 * family, and describeLibraries and libraryLoadText turn the reports into text.
 */
#include "token/LibraryLookup.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/AsciiText.h"
#include "token/TokenErrors.h"
#include "token/TokenOperations.h"

namespace quorvex {
namespace {

#if defined(__x86_64__)
// The multiarch folder name for this build's processor. Where it is empty, the p11-kit module path
// is /usr/lib/pkcs11 and no multiarch library folder is added.
constexpr const char* kMultiarch = "x86_64-linux-gnu";
#elif defined(__aarch64__)
constexpr const char* kMultiarch = "aarch64-linux-gnu";
#elif defined(__i386__)
constexpr const char* kMultiarch = "i386-linux-gnu";
#else
constexpr const char* kMultiarch = "";
#endif

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The "module:" value of a p11-kit module file, or "".
std::string moduleOf(const std::string& configFile) {
    std::ifstream in(configFile);
    std::string line;
    while (std::getline(in, line)) {
        // Comments and lines without a colon are skipped. The key is trimmed, so "module : x.so"
        // gives "x.so", and the first match wins.
        if (line.empty() || line[0] == '#') continue;
        auto colon = line.find(':');
        if (colon == std::string::npos || trimmed(std::string_view(line).substr(0, colon)) != "module")
            continue;
        return std::string(trimmed(std::string_view(line).substr(colon + 1)));
    }
    return {};
}

// The *.module files of a folder, by name.
std::vector<std::string> moduleFiles(const std::string& folder) {
    std::vector<std::string> files;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return files;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".module") == 0) files.push_back(name);
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

std::string hexCode(CK_RV rv) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(rv));
    return text;
}

}  // namespace

LibrarySearchPaths LibrarySearchPaths::system() {
    LibrarySearchPaths paths;
    // The user folder goes first, so a user's module file is seen before the system's. A set
    // XDG_CONFIG_HOME replaces the HOME fallback.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        paths.p11kitModuleFolders.push_back(std::string(config) + "/pkcs11/modules");
    else if (const char* home = std::getenv("HOME"); home && *home)
        paths.p11kitModuleFolders.push_back(std::string(home) + "/.config/pkcs11/modules");
    paths.p11kitModuleFolders.push_back("/etc/pkcs11/modules");
    paths.p11kitModuleFolders.push_back("/usr/share/p11-kit/modules");
    const std::string multiarch = *kMultiarch ? std::string("/usr/lib/") + kMultiarch : std::string();
    paths.p11kitModulePath = multiarch.empty() ? "/usr/lib/pkcs11" : multiarch + "/pkcs11";
    if (!multiarch.empty()) paths.libraryFolders.push_back(multiarch);
    paths.libraryFolders.push_back("/usr/lib");
    paths.libraryFolders.push_back("/usr/lib64");
    paths.libraryFolders.push_back("/usr/local/lib");
    return paths;
}

std::vector<LibraryCandidate> libraryCandidates(TokenFamily family, const LibrarySearchPaths& paths) {
    std::vector<LibraryCandidate> candidates;
    const TokenFamilyTraits* row = findTokenFamily(family);
    if (!row) return candidates;
    const char* variable = row->libraryVariable;
    // A set variable ends the search whatever it holds: a path gives that one candidate, and an
    // empty value gives none, which loadFamilyLibrary reports as not installed.
    if (const char* value = std::getenv(variable)) {
        // Named by hand: that file and no other (empty: not installed).
        if (*value) candidates.push_back({value, variable});
        return candidates;
    }
    auto add = [&candidates](std::string file, std::string origin) {
        // Duplicates are dropped by exact path text, so the first origin found for a file is the
        // one kept.
        for (const auto& c : candidates)
            if (c.file == file) return;
        candidates.push_back({std::move(file), std::move(origin)});
    };
    for (const auto& folder : paths.p11kitModuleFolders) {
        for (const auto& name : moduleFiles(folder)) {
            std::string module = moduleOf(folder + "/" + name);
            // Only modules whose base name equals the family's library file are taken. A relative
            // name goes under p11kitModulePath, so "x.so" on x86_64 becomes
            // "/usr/lib/x86_64-linux-gnu/pkcs11/x.so".
            if (module.empty() || baseName(module) != row->libraryFile) continue;
            if (module[0] != '/') module = paths.p11kitModulePath + "/" + module;
            add(module, "p11-kit: " + folder + "/" + name);
        }
    }
    const std::string file(row->libraryFile);
    for (const auto& folder : paths.libraryFolders) add(folder + "/" + file, "folder");
    for (const auto& folder : row->makerFolders) add(std::string(folder) + "/" + file, "folder");
    // The bare name comes last, so the loader's own search runs only after every explicit path.
    add(file, "loader");
    return candidates;
}

LibraryLoad loadFamilyLibrary(TokenFamily family, const LibrarySearchPaths& paths,
                              std::shared_ptr<PKCSConnector>& connector) {
    LibraryLoad report;
    report.family = family;
    // Cleared first, so a failed load never leaves an earlier library in the connector.
    connector.reset();
    const auto candidates = libraryCandidates(family, paths);
    if (candidates.empty()) {
        report.reason = std::string("не установлена (") + traitsOf(family).libraryVariable + " пуста)";
        return report;
    }
    // A library that loads but will not initialise is kept for want of a
    // better one (its failure is reported); a later candidate that
    // initialises wins over it.
    std::shared_ptr<PKCSConnector> uninitialised;
    LibraryLoad uninitialisedReport;
    // Folder candidates without the file are skipped silently. Variable and p11-kit candidates are
    // tried even when missing, so their open failure can be reported.
    for (const auto& candidate : candidates) {
        // A folder without the file is no news; the loader's own search at
        // the end covers "not found".
        if (candidate.origin == "folder" && ::access(candidate.file.c_str(), F_OK) != 0) continue;
        auto attempt = std::make_shared<PKCSConnector>(candidate.file, family);
        if (attempt->load()) {
            LibraryLoad loaded = report;
            loaded.loaded = true;
            loaded.file = candidate.file;
            loaded.origin = candidate.origin;
            loaded.reason.clear();
            // A library that initialises, or was already initialised elsewhere in the process, is
            // returned at once.
            if (!attempt->initializeFailed()) {
                connector = std::move(attempt);
                return loaded;
            }
            // Only the first uninitialised library is kept; any later one is unloaded when attempt
            // is destroyed.
            if (!uninitialised) {
                loaded.reason = attempt->loadFailure() + " " + hexCode(attempt->loadResult()) + ": " +
                                std::string(errorText(attempt->loadResult()));
                uninitialised = std::move(attempt);
                uninitialisedReport = std::move(loaded);
            }
            continue;
        }
        // The first file that was there but could not be used tells most.
        const bool found =
            attempt->loadStage() != PKCSConnector::LoadStage::Open || candidate.origin != "loader";
        // An open failure on the loader candidate means not found anywhere. Any other failure
        // counts as found, and only the first such failure is reported.
        if (!found || !report.reason.empty()) continue;
        report.file = candidate.file;
        report.origin = candidate.origin;
        report.reason = attempt->loadFailure();
    }
    if (uninitialised) {
        connector = std::move(uninitialised);
        return uninitialisedReport;
    }
    // With no failure recorded, nothing was found at all.
    if (report.reason.empty())
        report.reason = "не найдена (" + std::string(traitsOf(family).libraryFile) + ")";
    return report;
}

std::vector<LibraryLoad> describeLibraries(const ConnectorList& connectors, std::vector<LibraryLoad> loads) {
    for (LibraryLoad& load : loads) {
        if (!load.loaded) continue;
        auto connector = findConnector(connectors, load.family);
        // A report is described only when its family's connector holds that very file.
        if (!connector || connector->libraryName() != load.file) continue;
        // Through the connector, under its lock: the monitor may be polling
        // the same library right now.
        CK_INFO info{};
        if (connector->call(&CK_FUNCTION_LIST::C_GetInfo, &info) != CKR_OK) continue;
        std::string description = trimField(info.manufacturerID, sizeof info.manufacturerID);
        const std::string library = trimField(info.libraryDescription, sizeof info.libraryDescription);
        if (!library.empty()) description += (description.empty() ? "" : ", ") + library;
        char version[32];
        // Maker "M", description "D" and version 2.1 give "M, D 2.1"; with no text at all it gives
        // just "2.1".
        std::snprintf(version, sizeof version, "%s%u.%u", description.empty() ? "" : " ",
                      static_cast<unsigned>(info.libraryVersion.major),
                      static_cast<unsigned>(info.libraryVersion.minor));
        load.description = description + version;
    }
    return loads;
}

std::string libraryLoadText(const LibraryLoad& load) {
    const TokenFamilyTraits* row = findTokenFamily(load.family);
    std::string line = "Библиотека токенов " + std::string(row ? row->displayName : "") + ": ";
    if (load.loaded) {
        line += load.file;
        if (!load.description.empty()) line += " (" + load.description + ")";
        if (!load.reason.empty()) line += ", " + load.reason;
        return line;
    }
    std::string why = load.reason;
    // The file is prefixed only when the reason does not already contain it.
    if (!load.file.empty() && why.find(load.file) == std::string::npos) why = load.file + ": " + why;
    return line + "не загружена, " + why;
}

bool loadConnectors(ConnectorList& list, std::vector<LibraryLoad>& reports, const LibrarySearchPaths& paths) {
    bool any = false;
    reports.clear();
    // Each family gets a report, loaded or not, and list is appended to, not cleared.
    for (const auto& row : tokenFamilies()) {
        std::shared_ptr<PKCSConnector> connector;
        reports.push_back(loadFamilyLibrary(row.family, paths, connector));
        if (!connector) continue;
        list.push_back(std::move(connector));
        any = true;
    }
    return any;
}

bool loadConnectors(ConnectorList& list) {
    std::vector<LibraryLoad> reports;
    return loadConnectors(list, reports);
}

}  // namespace quorvex
