#pragma once
#include <string>
#include <vector>

#include "token/PKCSConnector.h"

namespace quorvex {

// Where the makers' PKCS #11 libraries are looked for, in this order: the
// family's QUORVEX_PKCS11_* variable (set: that file alone; empty: the family
// is not installed); the modules registered with p11-kit whose library file
// has the maker's name; the folders the makers' Linux packages install into;
// the bare file name through the dynamic loader.
struct LibrarySearchPaths {
    // p11-kit module configuration folders, the first one winning for a
    // module name present in several (user, then system, then packages).
    std::vector<std::string> p11kitModuleFolders;
    // Where p11-kit finds a module named without a folder.
    std::string p11kitModulePath;
    // The system's library folders (multiarch first) and the makers' own
    // folders are added per family.
    std::vector<std::string> libraryFolders;

    // The paths of this system: $XDG_CONFIG_HOME/pkcs11/modules (or
    // ~/.config/pkcs11/modules), /etc/pkcs11/modules, /usr/share/p11-kit/modules.
    static LibrarySearchPaths system();
};

// One place a family's library may be, and how it was found.
struct LibraryCandidate {
    std::string file;    // passed to the loader
    std::string origin;  // e.g. "QUORVEX_PKCS11_RUTOKEN", "p11-kit: /etc/pkcs11/modules/rutoken.module"
};

// The candidates for a family in lookup order, without duplicates. Empty when
// the family's variable is set to an empty value.
std::vector<LibraryCandidate> libraryCandidates(TokenFamily family, const LibrarySearchPaths& paths);

// What loading a family's library came to: the file loaded and where it was
// found, or why none was.
struct LibraryLoad {
    TokenFamily family = kDefaultTokenFamily;
    bool loaded = false;
    std::string file;    // the file loaded, or the last one tried
    std::string origin;  // how it was found
    // When none was loaded: why, in Russian; for the one loaded, what failed
    // in it (a C_Initialize that did not succeed), else empty.
    std::string reason;
    // What the loaded library says it is (maker, description, version).
    std::string description;
};

// "Библиотека токенов Рутокен: /usr/lib/librtpkcs11ecp.so", with the
// library's description and its failure when known, or the same with
// "не загружена, " and the reason.
std::string libraryLoadText(const LibraryLoad& load);

// The candidates in order until one loads (library found, C_GetFunctionList
// and C_Initialize answered). The connector is set when one did.
[[nodiscard]] LibraryLoad loadFamilyLibrary(TokenFamily family, const LibrarySearchPaths& paths,
                                            std::shared_ptr<PKCSConnector>& connector);

// The reports with each loaded library's own description, asked through
// the connector already loaded (under its lock), never loading anything.
std::vector<LibraryLoad> describeLibraries(const ConnectorList& connectors, std::vector<LibraryLoad> loads);

// Every family in family order into `list`, with one report per family.
bool loadConnectors(ConnectorList& list, std::vector<LibraryLoad>& reports,
                    const LibrarySearchPaths& paths = LibrarySearchPaths::system());

}  // namespace quorvex
