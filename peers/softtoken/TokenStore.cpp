#include "TokenStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace quorvex::softtoken {

bool readFile(const std::string& path, Bytes& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    unsigned char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

bool writeFileAtomically(const std::string& path, const Bytes& data) {
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(name.data(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(name.data());
    return ok;
}

KeyValues readKeyValues(const std::string& path) {
    KeyValues values;
    Bytes data;
    if (!readFile(path, data)) return values;
    std::istringstream in(std::string(data.begin(), data.end()));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

bool writeKeyValues(const std::string& path, const KeyValues& values) {
    std::string text;
    for (const auto& [key, value] : values) {
        // Values are single lines; a line break would split the record.
        std::string clean = value;
        std::replace(clean.begin(), clean.end(), '\n', ' ');
        text += key + "=" + clean + "\n";
    }
    return writeFileAtomically(path, Bytes(text.begin(), text.end()));
}

std::string tokenRoot() {
    if (const char* dir = std::getenv("QUORVEX_SOFTTOKEN_DIR"); dir && *dir) return dir;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.quorvex-softtoken";
}

namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string libraryFolder(const std::string& root, const std::string& moduleStem) {
    if (!moduleStem.empty()) {
        std::string folder = root + "/" + moduleStem;
        if (isDirectory(folder)) return folder;
    }
    return root;
}

std::string hexNumber(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lX", value);
    return text;
}

std::optional<unsigned long> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
    return value;
}

ModuleConfig ModuleConfig::load(const std::string& folder) {
    ModuleConfig config;
    KeyValues values = readKeyValues(folder + "/module.conf");
    if (auto v = parseNumber(values["slots"]); v && *v > 0 && *v <= 64) config.slots = *v;
    if (values.count("reader")) config.reader = values["reader"];
    if (values.count("manufacturer")) config.manufacturer = values["manufacturer"];
    if (values.count("description")) config.description = values["description"];
    if (auto v = parseNumber(values["initialize-result"])) config.initializeResult = *v;
    if (auto v = parseNumber(values["call-delay-us"])) config.callDelayMicroseconds = *v;
    if (auto v = parseNumber(values["dont-block-result"])) config.dontBlockResult = *v;
    if (values.count("private-keys")) config.privateKeys = values["private-keys"];
    for (auto [name, list] : {std::pair{"refused-attributes", &config.refusedAttributes},
                              std::pair{"unreported-attributes", &config.unreportedAttributes}}) {
        std::istringstream items(values[name]);
        std::string item;
        while (std::getline(items, item, ','))
            if (auto v = parseNumber(item)) list->push_back(*v);
    }
    return config;
}

bool ModuleConfig::save(const std::string& folder) const {
    KeyValues values{{"slots", std::to_string(slots)},
                     {"reader", reader},
                     {"manufacturer", manufacturer},
                     {"description", description},
                     {"initialize-result", hexNumber(initializeResult)},
                     {"call-delay-us", std::to_string(callDelayMicroseconds)},
                     {"dont-block-result", hexNumber(dontBlockResult)},
                     {"private-keys", privateKeys}};
    for (auto [name, list] : {std::pair{"refused-attributes", &refusedAttributes},
                              std::pair{"unreported-attributes", &unreportedAttributes}}) {
        std::string text;
        for (auto a : *list) text += (text.empty() ? "" : ",") + hexNumber(a);
        values[name] = text;
    }
    return writeKeyValues(folder + "/module.conf", values);
}

namespace {

bool parseVersion(const std::string& text, unsigned char& major, unsigned char& minor) {
    unsigned a = 0, b = 0;
    if (std::sscanf(text.c_str(), "%u.%u", &a, &b) < 1 || a > 255 || b > 255) return false;
    major = static_cast<unsigned char>(a);
    minor = static_cast<unsigned char>(b);
    return true;
}

std::string versionText(unsigned char major, unsigned char minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

std::optional<TokenConfig> TokenConfig::load(const std::string& tokenDir) {
    KeyValues values = readKeyValues(tokenDir + "/token.conf");
    if (values.empty()) return std::nullopt;
    TokenConfig c;
    c.label = values["label"];
    c.model = values["model"];
    c.manufacturer = values["manufacturer"];
    c.serial = values["serial"];
    parseVersion(values["hardware-version"], c.hardwareMajor, c.hardwareMinor);
    parseVersion(values["firmware-version"], c.firmwareMajor, c.firmwareMinor);
    if (values["total-memory"] == "unavailable")
        c.totalMemory.reset();
    else if (auto v = parseNumber(values["total-memory"]))
        c.totalMemory = *v;
    c.userPin = values["user-pin"];
    c.soPin = values["so-pin"];
    if (auto v = parseNumber(values["min-pin-length"])) c.minPinLength = *v;
    if (auto v = parseNumber(values["max-pin-length"])) c.maxPinLength = *v;
    c.loginChecksLength = values["login-checks-length"] == "1";
    if (auto v = parseNumber(values["max-pin-retries"])) c.maxRetries = *v;
    if (auto v = parseNumber(values["user-pin-retries"])) c.userRetries = *v;
    if (auto v = parseNumber(values["so-pin-retries"])) c.soRetries = *v;
    std::istringstream list(values["mechanisms"]);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (auto v = parseNumber(item)) c.mechanisms.push_back(*v);
    }
    if (auto v = parseNumber(values["slot"]))
        c.slot = static_cast<long>(*v);
    else
        c.slot = -1;
    c.present = values["present"] != "0";
    if (auto v = parseNumber(values["insertion"])) c.insertion = *v;
    return c;
}

bool TokenConfig::save(const std::string& tokenDir) const {
    std::string mechanismList;
    for (auto m : mechanisms) mechanismList += (mechanismList.empty() ? "" : ",") + hexNumber(m);
    KeyValues values{{"label", label},
                     {"model", model},
                     {"manufacturer", manufacturer},
                     {"serial", serial},
                     {"hardware-version", versionText(hardwareMajor, hardwareMinor)},
                     {"firmware-version", versionText(firmwareMajor, firmwareMinor)},
                     {"total-memory", totalMemory ? std::to_string(*totalMemory) : "unavailable"},
                     {"user-pin", userPin},
                     {"so-pin", soPin},
                     {"min-pin-length", std::to_string(minPinLength)},
                     {"max-pin-length", std::to_string(maxPinLength)},
                     {"login-checks-length", loginChecksLength ? "1" : "0"},
                     {"max-pin-retries", std::to_string(maxRetries)},
                     {"user-pin-retries", std::to_string(userRetries)},
                     {"so-pin-retries", std::to_string(soRetries)},
                     {"mechanisms", mechanismList},
                     {"slot", slot < 0 ? std::string() : std::to_string(slot)},
                     {"present", present ? "1" : "0"},
                     {"insertion", std::to_string(insertion)}};
    return writeKeyValues(tokenDir + "/token.conf", values);
}

TokenLock::TokenLock(const std::string& tokenDir) {
    fd_ = ::open((tokenDir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

TokenLock::~TokenLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

namespace {

constexpr char kObjectMagic[8] = {'Q', 'V', 'X', 'O', 'B', 'J', '1', '\n'};

void putU64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

bool getU64(const Bytes& in, std::size_t& pos, std::uint64_t& v) {
    if (in.size() - pos < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(in[pos + i]) << (8 * i);
    pos += 8;
    return true;
}

std::string objectPath(const std::string& tokenDir, CK_ULONG number) {
    return tokenDir + "/objects/" + std::to_string(number) + ".obj";
}

std::vector<CK_ULONG> objectNumbers(const std::string& tokenDir) {
    std::vector<CK_ULONG> numbers;
    DIR* dir = ::opendir((tokenDir + "/objects").c_str());
    if (!dir) return numbers;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".obj") != 0) continue;
        if (auto n = parseNumber(name.substr(0, name.size() - 4)); n && *n > 0 && *n < 0x80000000UL)
            numbers.push_back(*n);
    }
    ::closedir(dir);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace

Bytes serializeObject(const AttributeMap& attributes) {
    Bytes out(kObjectMagic, kObjectMagic + sizeof kObjectMagic);
    for (const auto& [type, value] : attributes) {
        putU64(out, type);
        putU64(out, value.size());
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

std::optional<AttributeMap> parseObject(const Bytes& data) {
    if (data.size() < sizeof kObjectMagic ||
        !std::equal(kObjectMagic, kObjectMagic + sizeof kObjectMagic, data.begin()))
        return std::nullopt;
    AttributeMap attributes;
    std::size_t pos = sizeof kObjectMagic;
    while (pos < data.size()) {
        std::uint64_t type = 0, length = 0;
        if (!getU64(data, pos, type) || !getU64(data, pos, length)) return std::nullopt;
        if (length > data.size() - pos) return std::nullopt;
        attributes[type] = Bytes(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                 data.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += length;
    }
    return attributes;
}

std::vector<std::string> listTokenDirs(const std::string& folder) {
    std::vector<std::string> dirs;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return dirs;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + "/" + name;
        struct stat st {};
        if (::stat((path + "/token.conf").c_str(), &st) == 0 && S_ISREG(st.st_mode)) dirs.push_back(path);
    }
    ::closedir(dir);
    std::sort(dirs.begin(), dirs.end());
    return dirs;
}

std::optional<StoredObject> loadObject(const std::string& tokenDir, CK_ULONG number) {
    Bytes data;
    if (!readFile(objectPath(tokenDir, number), data)) return std::nullopt;
    auto attributes = parseObject(data);
    if (!attributes) return std::nullopt;
    return StoredObject{number, std::move(*attributes), data.size()};
}

std::vector<StoredObject> loadObjects(const std::string& tokenDir) {
    std::vector<StoredObject> objects;
    for (CK_ULONG number : objectNumbers(tokenDir)) {
        if (auto object = loadObject(tokenDir, number)) objects.push_back(std::move(*object));
    }
    return objects;
}

std::size_t usedMemory(const std::string& tokenDir) {
    std::size_t used = 0;
    for (CK_ULONG number : objectNumbers(tokenDir)) {
        struct stat st {};
        if (::stat(objectPath(tokenDir, number).c_str(), &st) == 0)
            used += static_cast<std::size_t>(st.st_size);
    }
    return used;
}

std::optional<CK_ULONG> storeObject(const std::string& tokenDir, const AttributeMap& attributes) {
    ::mkdir((tokenDir + "/objects").c_str(), 0700);
    auto numbers = objectNumbers(tokenDir);
    CK_ULONG number = numbers.empty() ? 1 : numbers.back() + 1;
    if (number >= 0x80000000UL) return std::nullopt;
    if (!writeFileAtomically(objectPath(tokenDir, number), serializeObject(attributes))) return std::nullopt;
    return number;
}

bool replaceObject(const std::string& tokenDir, CK_ULONG number, const AttributeMap& attributes) {
    return writeFileAtomically(objectPath(tokenDir, number), serializeObject(attributes));
}

bool removeObject(const std::string& tokenDir, CK_ULONG number) {
    return ::unlink(objectPath(tokenDir, number).c_str()) == 0;
}

}  // namespace quorvex::softtoken
