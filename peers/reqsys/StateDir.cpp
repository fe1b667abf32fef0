/*
 * Keeps the server's state as files under one root folder. Paths join the root and a relative
 * name. Whole files are replaced through a temporary file and a rename, lines are appended on an
 * O_APPEND descriptor, and listings skip dot names. Records use the same read and atomic write
 * path as plain text. A Lock holds flock on a file in the root for as long as it lives, and the
 * locked helpers wrap a callback in one. Free functions wrap OpenSSL for random hex, random
 * decimal codes and SHA-256 in hex.
 */
#include "StateDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/Hex.h"

namespace quorvex::reqsys {

namespace {

// Subfolders that prepare creates under the root, after the root itself.
const char* const kFolders[] = {"markers", "sms", "operators", "tokens", "faults"};

// Loops because write may take fewer bytes than asked. An interrupted write is retried; any other
// error gives false, possibly after part of the data was written.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Flushes the folder entry so a rename or unlink in it survives a crash. A folder that cannot be
// opened is skipped without error.
void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// Strips trailing slashes so path() never doubles one: "/srv/state//" becomes "/srv/state", while
// "/" is kept as it is.
StateDir::StateDir(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string StateDir::path(std::string_view relative) const {
    return root_ + "/" + std::string(relative);
}

// An existing folder counts as success, so preparing twice is harmless. On the first failure error
// gets the path and the system message, and later folders are not tried.
bool StateDir::prepare(std::string* error) const {
    auto make = [&](const std::string& p) {
        if (::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) return true;
        if (error) *error = p + ": " + std::strerror(errno);
        return false;
    };
    if (!make(root_)) return false;
    for (const char* f : kFolders)
        if (!make(path(f))) return false;
    return true;
}

// Returns nullopt when the file cannot be opened or a read fails. An empty file gives an empty
// string, which callers can tell apart from nullopt.
std::optional<std::string> StateDir::readFile(std::string_view relative) const {
    int fd = ::open(path(relative).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool StateDir::writeFileAtomically(std::string_view relative, std::string_view content) const {
    std::string target = path(relative);
    // The folder is the target path up to its last slash, so a name such as "markers/<key>" puts
    // the temporary file beside its target.
    std::string folder = target.substr(0, target.rfind('/'));
    // A private, unpredictable temporary name in the same folder, so the
    // rename is atomic and a crash leaves at most a stray temporary file.
    std::string tmp = folder + "/.tmp-" + randomHex(8);
    // O_EXCL refuses an existing name instead of writing into it, and mode 0600 keeps the content
    // private from the first byte.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, content) && ::fsync(fd) == 0;
    // close is always reached, and a failed close also makes the write fail.
    ok = (::close(fd) == 0) && ok;
    // On any failure the temporary file is unlinked and the target keeps its old content.
    if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

bool StateDir::removeFile(std::string_view relative) const {
    std::string p = path(relative);
    // A missing file counts as removed, so removing twice succeeds; in that case the folder is not
    // synced.
    if (::unlink(p.c_str()) != 0) return errno == ENOENT;
    syncFolder(p.substr(0, p.rfind('/')));
    return true;
}

bool StateDir::appendLine(std::string_view relative, std::string_view line) const {
    // Creates the file with mode 0600 on first use. The line and its newline go out through one
    // writeAll, and no fsync follows.
    int fd = ::open(path(relative).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string text(line);
    text += '\n';
    bool ok = writeAll(fd, text);
    ::close(fd);
    return ok;
}

// Skipping names that start with a dot hides ".", "..", the lock files and stray ".tmp-" files. A
// missing folder gives an empty list, and the order is whatever readdir returns.
std::vector<std::string> StateDir::list(std::string_view folder) const {
    std::vector<std::string> names;
    DIR* d = ::opendir(path(folder).c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

std::optional<Record> StateDir::readRecord(std::string_view relative) const {
    auto text = readFile(relative);
    if (!text) return std::nullopt;
    return Record::parse(*text);
}

bool StateDir::writeRecord(std::string_view relative, const Record& record) const {
    return writeFileAtomically(relative, record.serialize());
}

std::string StateDir::keyFor(std::string_view text) {
    return sha256Hex(text);
}

StateDir::Lock::Lock(const StateDir& dir, const char* name) {
    // Opens or creates the named file in the root, then blocks in flock until it holds the
    // exclusive lock. An interrupting signal is retried; any other failure closes the descriptor
    // and throws.
    fd_ = ::open(dir.path(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("cannot open the state lock in " + dir.root());
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            throw std::runtime_error("cannot lock the state directory " + dir.root());
        }
    }
}

StateDir::Lock::~Lock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

std::string toHex(std::string_view bytes) {
    return hexEncode(bytes);
}

// Draws the given number of bytes from OpenSSL and hex-encodes them. A failure throws, so no
// caller ever gets an unfilled buffer.
std::string randomHex(size_t bytes) {
    std::string buf(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(buf.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no random bytes");
    return toHex(buf);
}

std::string randomDigits(size_t count) {
    std::string out;
    while (out.size() < count) {
        unsigned char b;
        if (RAND_bytes(&b, 1) != 1) throw std::runtime_error("no random bytes");
        // 250 is the largest multiple of 10 below 256, so each digit gets exactly 25 byte values,
        // and bytes 250 to 255 are drawn again.
        if (b < 250) out += static_cast<char>('0' + b % 10);  // no modulo bias
    }
    return out;
}

std::string sha256Hex(std::string_view data) {
    // EVP_MAX_MD_SIZE bounds any digest. SHA-256 fills 32 bytes of it, and len tells toHex how
    // many bytes to use.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return toHex(std::string_view(reinterpret_cast<char*>(md), len));
}

}  // namespace quorvex::reqsys
