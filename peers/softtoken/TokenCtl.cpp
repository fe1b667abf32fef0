// quorvex-tokenctl: makes and handles the software token's tokens. Tokens are
// made in the flavour of a maker family, can be inserted into and removed
// from slots while a client runs, and their objects listed.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TokenStore.h"
#include "token/Pkcs11Gost.h"

using namespace quorvex::softtoken;
namespace gost = quorvex::pkcs11;

namespace {

// One row of factory defaults for create: family is matched against --family, label, model, PINs,
// hardware major version, memory and minimum PIN length seed the new token.conf, and reader and
// manufacturer also go into module.conf, but only when the library folder has none yet.
struct Flavour {
    const char* family;
    const char* label;
    const char* model;
    const char* manufacturer;
    const char* reader;
    const char* userPin;
    const char* soPin;
    unsigned char hardwareMajor;
    unsigned long memory;
    unsigned long minPin;
    int serialDigits;  // hexadecimal digits of a fresh serial number
};

// The factory state of each maker's token as the wizard meets it.
const Flavour kFlavours[] = {
    {"jacarta", "JaCarta GOST", "JaCarta GOST 2.0", "Aladdin R.D.", "Aladdin R.D. JaCarta", "1357924680",
     "1234567890", 1, 73728, 6, 16},
    {"rutoken", "Rutoken ECP", "Rutoken ECP", "Aktiv Co.", "Aktiv Rutoken ECP", "24681357", "87654321", 20,
     65536, 6, 8},
    {"esmart", "ESMART Token", "ESMART Token", "ISBC", "ISBC ESMART Token", "24681357", "12345678", 1, 65536,
     4, 16},
};

// The union of the two named GOST sets plus the 512-bit generation, signing and hashing
// mechanisms; create uses it when --mechanisms is not given.
const std::vector<CK_MECHANISM_TYPE> kAll = {
    CKM_GOSTR3410_KEY_PAIR_GEN,
    CKM_GOSTR3410,
    CKM_GOSTR3410_WITH_GOSTR3411,
    CKM_GOSTR3411,
    gost::CKM_GOSTR3410_512_KEY_PAIR_GEN,
    gost::CKM_GOSTR3410_512,
    gost::CKM_GOSTR3410_WITH_GOSTR3411_12_256,
    gost::CKM_GOSTR3410_WITH_GOSTR3411_12_512,
    gost::CKM_GOSTR3411_12_256,
    gost::CKM_GOSTR3411_12_512,
};

// Named sets are matched first. Any other text is read as a comma-separated list of numbers, and
// one unparsable item rejects the whole option.
std::optional<std::vector<CK_MECHANISM_TYPE>> parseMechanisms(const std::string& text) {
    if (text == "all") return kAll;
    if (text == "gost2001")
        return std::vector<CK_MECHANISM_TYPE>{CKM_GOSTR3410_KEY_PAIR_GEN, CKM_GOSTR3410,
                                              CKM_GOSTR3410_WITH_GOSTR3411, CKM_GOSTR3411};
    if (text == "gost2012-256")
        return std::vector<CK_MECHANISM_TYPE>{CKM_GOSTR3410_KEY_PAIR_GEN, CKM_GOSTR3410,
                                              gost::CKM_GOSTR3410_WITH_GOSTR3411_12_256,
                                              gost::CKM_GOSTR3411_12_256};
    // "none" yields a one-entry list holding the 256-bit digest mechanism, not an empty list.
    if (text == "none") return std::vector<CK_MECHANISM_TYPE>{gost::CKM_GOSTR3411_12_256};
    std::vector<CK_MECHANISM_TYPE> list;
    std::size_t start = 0;
    // `<=` lets an empty last item, as after a trailing comma, still reach parseNumber. Example
    // "5,7": the first pass takes "5" and sets start to 2, the second takes "7", finds no comma
    // and breaks, giving {5, 7} if parseNumber accepts both.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto value = parseNumber(item);
        if (!value) return std::nullopt;
        list.push_back(*value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return list;
}

std::string freshSerial(int digits) {
    std::random_device random;
    std::string serial;
    const char* hex = "0123456789ABCDEF";
    // Each digit is one random_device draw reduced modulo 16, so 8 digits give 8 uppercase
    // hexadecimal characters.
    for (int i = 0; i < digits; ++i) serial += hex[random() % 16];
    return serial;
}

int usage() {
    std::cerr << "usage: quorvex-tokenctl [--dir ROOT] [--library NAME] COMMAND [options]\n"
                 "  create --family jacarta|rutoken|esmart [--name N] [--slot S] [--label L] [--model M]\n"
                 "         [--serial S] [--hardware-version X.Y] [--memory BYTES|unavailable]\n"
                 "         [--user-pin P] [--so-pin P] [--max-retries N]\n"
                 "         [--mechanisms all|gost2001|gost2012-256|none|0x1200,...] [--removed]\n"
                 "  insert --name N [--slot S]      put a token into a slot\n"
                 "  remove --name N                 take a token out of its slot\n"
                 "  set --name N KEY=VALUE...       change fields of token.conf\n"
                 "  module KEY=VALUE...             change fields of module.conf\n"
                 "  list                            tokens of the library folder\n"
                 "  objects --name N                objects of a token\n";
    // Every caller returns this value as the process exit status, so bad arguments exit with 2 and
    // operational failures with 1.
    return 2;
}

struct Args {
    std::map<std::string, std::string> options;
    std::set<std::string> flags;
    std::vector<std::string> rest;
};

// Only names in kFlags stand alone. Any other "--x" takes the next argument as its value, even one
// that starts with "--". A repeated option keeps its last value, and a trailing "--x" with nothing
// after it lands in rest.
Args parse(int argc, char** argv, int first) {
    static const std::set<std::string> kFlags = {"--removed"};
    Args args;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        if (kFlags.count(a))
            args.flags.insert(a);
        else if (a.rfind("--", 0) == 0 && i + 1 < argc)
            args.options[a] = argv[++i];
        else
            args.rest.push_back(a);
    }
    return args;
}

std::string nameOf(const std::string& dir) {
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole string is returned;
    // "lib/tok" gives "tok".
    return dir.substr(dir.rfind('/') + 1);
}

// Returns the lowest slot in [0, module.slots) not held by a present token. Removed tokens and the
// token named `except` do not count, so a token being re-slotted does not block its own slot.
// Empty when every slot is held or slots is 0.
std::optional<long> freeSlot(const std::string& folder, const std::string& except) {
    ModuleConfig module = ModuleConfig::load(folder);
    std::set<long> used;
    for (const auto& dir : listTokenDirs(folder)) {
        auto c = TokenConfig::load(dir);
        if (c && c->present && c->slot >= 0 && nameOf(dir) != except) used.insert(c->slot);
    }
    for (long slot = 0; slot < static_cast<long>(module.slots); ++slot) {
        if (!used.count(slot)) return slot;
    }
    return std::nullopt;
}

// Same occupancy rule as freeSlot: only present tokens other than `except` count.
bool slotTaken(const std::string& folder, long slot, const std::string& except) {
    for (const auto& dir : listTokenDirs(folder)) {
        auto c = TokenConfig::load(dir);
        if (c && c->present && c->slot == slot && nameOf(dir) != except) return true;
    }
    return false;
}

// Options override the flavour defaults. The token folder is made only after every check has
// passed, so a rejected command leaves no half-made token behind.
int create(const std::string& folder, Args& a) {
    const Flavour* flavour = nullptr;
    for (const auto& f : kFlavours) {
        if (a.options["--family"] == f.family) flavour = &f;
    }
    if (!flavour) return usage();
    ::mkdir(folder.c_str(), 0700);
    // A library folder made for one family reads like that maker's readers.
    if (!readKeyValues(folder + "/module.conf").size()) {
        ModuleConfig module;
        module.reader = flavour->reader;
        module.manufacturer = flavour->manufacturer;
        module.save(folder);
    }
    TokenConfig c;
    c.label = a.options.count("--label") ? a.options["--label"] : flavour->label;
    c.model = a.options.count("--model") ? a.options["--model"] : flavour->model;
    c.manufacturer = flavour->manufacturer;
    c.serial = a.options.count("--serial") ? a.options["--serial"] : freshSerial(flavour->serialDigits);
    c.hardwareMajor = flavour->hardwareMajor;
    if (a.options.count("--hardware-version")) {
        // One number such as "3" is accepted with minor 0, and "3.7" gives 3 and 7. Values over
        // 255 are refused because each part is stored in a byte.
        unsigned major = 0, minor = 0;
        if (std::sscanf(a.options["--hardware-version"].c_str(), "%u.%u", &major, &minor) < 1 ||
            major > 255 || minor > 255)
            return usage();
        c.hardwareMajor = static_cast<unsigned char>(major);
        c.hardwareMinor = static_cast<unsigned char>(minor);
    }
    c.totalMemory = flavour->memory;
    if (a.options.count("--memory")) {
        if (a.options["--memory"] == "unavailable")
            c.totalMemory.reset();
        else if (auto v = parseNumber(a.options["--memory"]))
            c.totalMemory = *v;
        else
            return usage();
    }
    c.userPin = a.options.count("--user-pin") ? a.options["--user-pin"] : flavour->userPin;
    c.soPin = a.options.count("--so-pin") ? a.options["--so-pin"] : flavour->soPin;
    c.minPinLength = flavour->minPin;
    if (a.options.count("--max-retries")) {
        auto v = parseNumber(a.options["--max-retries"]);
        if (!v || *v == 0) return usage();
        // One limit seeds the maximum and both remaining-try counters. Zero is refused.
        c.maxRetries = c.userRetries = c.soRetries = *v;
    }
    auto mechanisms = parseMechanisms(a.options.count("--mechanisms") ? a.options["--mechanisms"] : "all");
    if (!mechanisms) return usage();
    c.mechanisms = *mechanisms;
    std::string name =
        a.options.count("--name") ? a.options["--name"] : std::string(flavour->family) + "-" + c.serial;
    // A name without '/' and without a leading '.' stays one visible child folder and can never be
    // ".", ".." or a path outside the library folder.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return usage();
    c.present = !a.flags.count("--removed");
    if (a.options.count("--slot")) {
        auto v = parseNumber(a.options["--slot"]);
        if (!v) return usage();
        c.slot = static_cast<long>(*v);
    } else {
        // A removed token may be created with no free slot and records slot 0; a present one fails
        // here.
        auto slot = freeSlot(folder, name);
        c.slot = slot ? *slot : 0;
        if (!slot && c.present) {
            std::cerr << "no free slot\n";
            return 1;
        }
    }
    // An explicit --slot is checked here too, so two present tokens never share a slot.
    if (c.present && slotTaken(folder, c.slot, name)) {
        std::cerr << "slot " << c.slot << " is taken\n";
        return 1;
    }
    std::string dir = folder + "/" + name;
    // mkdir fails with EEXIST for an existing name, which keeps create from overwriting a token.
    if (::mkdir(dir.c_str(), 0700) != 0) {
        std::cerr << "cannot create " << dir << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    ::mkdir((dir + "/objects").c_str(), 0700);
    if (!c.save(dir)) {
        std::cerr << "cannot write " << dir << "\n";
        return 1;
    }
    // The printed folder path lets scripts find the new token.
    std::cout << dir << "\n";
    return 0;
}

int insertOrRemove(const std::string& folder, Args& a, bool insert) {
    std::string name = a.options["--name"];
    std::string dir = folder + "/" + name;
    if (name.empty()) return usage();
    // The lock stays held until return, so the load, change and save of token.conf happen under
    // it.
    TokenLock lock(dir);
    auto c = TokenConfig::load(dir);
    if (!c) {
        std::cerr << "no token " << name << "\n";
        return 1;
    }
    if (insert) {
        if (a.options.count("--slot")) {
            auto v = parseNumber(a.options["--slot"]);
            if (!v) return usage();
            c->slot = static_cast<long>(*v);
        }
        // A negative or occupied slot is moved to a free one, but when the user named the slot the
        // command fails instead of moving it.
        if (c->slot < 0 || slotTaken(folder, c->slot, name)) {
            auto slot = freeSlot(folder, name);
            if (!slot || a.options.count("--slot")) {
                std::cerr << "slot is taken\n";
                return 1;
            }
            c->slot = *slot;
        }
        if (!c->present) {
            c->present = true;
            // The insertion counter rises only on a removed-to-present change; inserting an
            // already present token only changes its slot.
            ++c->insertion;
        }
    } else {
        // The slot number is kept, so a later insert reuses it if it is still free.
        c->present = false;
    }
    return c->save(dir) ? 0 : 1;
}

int setFields(const std::string& path, const std::vector<std::string>& assignments,
              const std::string& lockDir) {
    TokenLock lock(lockDir);
    KeyValues values = readKeyValues(path);
    for (const auto& assignment : assignments) {
        auto eq = assignment.find('=');
        if (eq == std::string::npos) return usage();
        // Splits at the first '=', so "a=b=c" sets key a to "b=c"; a repeated key keeps the last
        // value. A malformed assignment returns before anything is written.
        values[assignment.substr(0, eq)] = assignment.substr(eq + 1);
    }
    return writeKeyValues(path, values) ? 0 : 1;
}

std::string printable(const Bytes& value) {
    std::string text(value.begin(), value.end());
    for (char ch : text) {
        // Any control byte, including NUL, turns the whole value into "(binary)"; bytes of 0x80
        // and above are kept.
        if (static_cast<unsigned char>(ch) < 0x20) return "(binary)";
    }
    return text;
}

CK_ULONG ulongOf(const AttributeMap& a, CK_ATTRIBUTE_TYPE type) {
    auto it = a.find(type);
    // ~0UL marks a missing attribute or one of the wrong length; className shows it as "other".
    CK_ULONG v = ~0UL;
    if (it != a.end() && it->second.size() == sizeof v) std::memcpy(&v, it->second.data(), sizeof v);
    return v;
}

const char* className(CK_ULONG c) {
    switch (c) {
        case CKO_DATA:
            return "data";
        case CKO_CERTIFICATE:
            return "certificate";
        case CKO_PUBLIC_KEY:
            return "public-key";
        case CKO_PRIVATE_KEY:
            return "private-key";
        default:
            return "other";
    }
}

int listObjects(const std::string& folder, Args& a) {
    std::string dir = folder + "/" + a.options["--name"];
    if (!TokenConfig::load(dir)) {
        std::cerr << "no token " << a.options["--name"] << "\n";
        return 1;
    }
    for (const auto& object : loadObjects(dir)) {
        auto id = object.attributes.find(CKA_ID);
        auto label = object.attributes.find(CKA_LABEL);
        // Tab-separated fields are object number, class, label, id and size; a missing label or id
        // leaves its field empty.
        std::cout << object.number << "\t" << className(ulongOf(object.attributes, CKA_CLASS)) << "\t"
                  << (label != object.attributes.end() ? printable(label->second) : "") << "\t"
                  << (id != object.attributes.end() ? printable(id->second) : "") << "\t" << object.size
                  << "\n";
    }
    return 0;
}

int listTokens(const std::string& folder) {
    for (const auto& dir : listTokenDirs(folder)) {
        auto c = TokenConfig::load(dir);
        // Folders whose token.conf does not load are skipped without a message.
        if (!c) continue;
        std::cout << nameOf(dir) << "\t" << (c->present ? "slot " + std::to_string(c->slot) : "removed")
                  << "\t" << c->model << "\t" << c->serial << "\t" << c->label << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root = tokenRoot();
    std::string library;
    int i = 1;
    // Leading --dir and --library are read as pairs and the loop stops at the first other word.
    // For "--dir /t list" the command is "list"; a lone "--dir" becomes the command and falls
    // through to usage.
    for (; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--dir")
            root = argv[i + 1];
        else if (a == "--library")
            library = argv[i + 1];
        else
            break;
    }
    if (i >= argc) return usage();
    std::string command = argv[i];
    Args args = parse(argc, argv, i + 1);
    ::mkdir(root.c_str(), 0700);
    // With --library, tokens live one level down in a named subfolder of the root.
    std::string folder = library.empty() ? root : root + "/" + library;
    if (!library.empty()) ::mkdir(folder.c_str(), 0700);
    if (command == "create") return create(folder, args);
    if (command == "insert") return insertOrRemove(folder, args, true);
    if (command == "remove") return insertOrRemove(folder, args, false);
    if (command == "set") {
        std::string dir = folder + "/" + args.options["--name"];
        // set requires an existing token and locks that token's folder; module locks the library
        // folder instead.
        if (!TokenConfig::load(dir)) return usage();
        return setFields(dir + "/token.conf", args.rest, dir);
    }
    if (command == "module") return setFields(folder + "/module.conf", args.rest, folder);
    if (command == "list") return listTokens(folder);
    if (command == "objects") return listObjects(folder, args);
    return usage();
}
