/*
 * Opens a folder that only the effective user can write. It walks from a root down one component
 * at a time through directory descriptors, creating missing components as 0700 when asked. Each
 * step is opened relative to the descriptor just checked. The PrivateFolder keeps the last
 * descriptor, so its file operations go through *at calls that a later swap of the path cannot
 * redirect. openFile, readFile and replaceFile refuse links, non-regular files and files of other
 * owners. Each refusal is a FolderRefusal value, which folderRefusalText renders in Russian.
 */
#include "common/PrivateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/SystemErrorText.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// The user's primary group when it is a user-private group: named as the
// user and with no other listed members. Such a group may write, since it is
// the user alone.
std::optional<gid_t> privateGroupOf(uid_t user) {
    const gid_t gid = ::getegid();
    // One buffer serves both lookups; a lookup that fails, including for lack of room, gives no
    // private group.
    std::vector<char> buffer(16384);
    passwd account{};
    passwd* foundAccount = nullptr;
    if (::getpwuid_r(user, &account, buffer.data(), buffer.size(), &foundAccount) != 0 || !foundAccount)
        return std::nullopt;
    // Copied now, because the group lookup below reuses the buffer this name points into.
    const std::string userName = account.pw_name;
    // Compared with the effective group, which is the group new files get.
    if (account.pw_gid != gid) return std::nullopt;
    group entry{};
    group* foundGroup = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &foundGroup) != 0 || !foundGroup)
        return std::nullopt;
    if (userName != entry.gr_name) return std::nullopt;
    // Every listed member must be the user; an empty member list passes.
    for (char** member = entry.gr_mem; member && *member; ++member)
        if (userName != *member) return std::nullopt;
    return gid;
}

bool isLink(int dirfd, const char* name) {
    struct stat info {};
    return ::fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Retries opens interrupted by a signal. O_DIRECTORY makes a non-folder fail with ENOTDIR, which
// callers report as NotAFolder.
int openFolderAt(int dirfd, const char* name) {
    int fd;
    do fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

std::string temporaryName(std::string_view name) {
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Unique enough with O_EXCL: the process and the clock.
        const auto now =
            static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        const auto mixed = now ^ (static_cast<unsigned long long>(::getpid()) << 40);
        std::memcpy(bytes, &mixed, sizeof bytes);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    // For "keys.pem" the result is ".keys.pem." followed by 16 hex digits of the eight bytes.
    std::string text = "." + std::string(name) + ".";
    for (unsigned char b : bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

}  // namespace

std::string folderRefusalText(const FolderRefusal& refusal) {
    const std::string path = "«" + refusal.path.string() + "»";
    switch (refusal.reason) {
        case FolderRefusal::Reason::OwnedByOther:
            return path + " принадлежит другому пользователю.";
        case FolderRefusal::Reason::WritableByOthers:
            return "В папку " + path + " могут записывать другие пользователи.";
        case FolderRefusal::Reason::NotAFolder:
            return path + " не является папкой.";
        case FolderRefusal::Reason::Symlink:
            return path + " является символической ссылкой.";
        case FolderRefusal::Reason::NotARegularFile:
            return path + " не является обычным файлом.";
        case FolderRefusal::Reason::System:
            break;
    }
    // System refusals get the generic text with the errno rendered in Russian.
    return "Ошибка при обращении к " + path + ": " + russianSystemErrorText(refusal.error);
}

// The owner must be the user, or root where allowed, with no world write, and group write only
// when the group is the user's private one. A user's folder with mode 0775 passes if its group is
// private and fails otherwise.
bool folderIsPrivate(const struct stat& info, uid_t user, bool ownerMayBeRoot, bool groupIsPrivate) {
    if (info.st_uid != user && !(ownerMayBeRoot && info.st_uid == 0)) return false;
    if (info.st_mode & S_IWOTH) return false;
    if ((info.st_mode & S_IWGRP) && !groupIsPrivate) return false;
    return true;
}

std::variant<PrivateFolder, FolderRefusal> PrivateFolder::open(const fs::path& root,
                                                               const fs::path& directory, bool create) {
    const uid_t user = ::geteuid();
    const std::optional<gid_t> privateGroup = privateGroupOf(user);
    // Splits the target into the root and the components below it: root "/home/u/.local/state" and
    // directory "/home/u/.local/state/app/keys" give parts "app" and "keys".
    fs::path top = root.lexically_normal(), below = directory.lexically_normal().lexically_relative(top);
    // A directory outside the root, or paths that cannot be related, are opened in one step and
    // checked only as the final folder.
    if (root.empty() || below.empty() || *below.begin() == "..") {
        top = directory.lexically_normal();
        below = ".";
    }
    std::vector<fs::path> parts;
    for (const auto& part : below)
        if (part != "." && !part.empty()) parts.push_back(part);

    const auto check = [&](int fd, const fs::path& path, bool last) -> std::optional<FolderRefusal> {
        struct stat info {};
        if (::fstat(fd, &info) != 0) return FolderRefusal{FolderRefusal::Reason::System, path, errno};
        if (!S_ISDIR(info.st_mode)) return FolderRefusal{FolderRefusal::Reason::NotAFolder, path};
        const bool groupIsPrivate = privateGroup && info.st_gid == *privateGroup;
        // The final folder must belong to the user, while folders above it may belong to root.
        // Ownership is checked before write permission so that it gets its own reason.
        if (info.st_uid != user && !(!last && info.st_uid == 0))
            return FolderRefusal{FolderRefusal::Reason::OwnedByOther, path};
        if (!folderIsPrivate(info, user, !last, groupIsPrivate))
            return FolderRefusal{FolderRefusal::Reason::WritableByOthers, path};
        return std::nullopt;
    };

    FileDescriptor fd(openFolderAt(AT_FDCWD, top.c_str()));
    if (!fd && errno == ENOENT && create) {
        // The root's own missing parents are made private too, as the base
        // directory rules ask for the state and data folders.
        fs::path partial;
        for (const auto& part : top) {
            partial /= part;
            // Every prefix is tried, from the first component down; those that exist fail with
            // EEXIST and are skipped.
            if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
                return FolderRefusal{FolderRefusal::Reason::System, partial, errno};
        }
        fd = FileDescriptor(openFolderAt(AT_FDCWD, top.c_str()));
    }
    if (!fd)
        return FolderRefusal{
            // errno is still that of the failed open, so ENOTDIR becomes NotAFolder.
            errno == ENOTDIR ? FolderRefusal::Reason::NotAFolder : FolderRefusal::Reason::System, top, errno};
    // With no parts, the root is itself the final folder and must belong to the user.
    if (auto refused = check(fd.get(), top, parts.empty())) return *refused;

    fs::path path = top;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        path /= parts[i];
        // Each component is opened relative to the folder already checked, so renaming a parent
        // path meanwhile cannot redirect the walk.
        FileDescriptor next(openFolderAt(fd.get(), parts[i].c_str()));
        if (!next && errno == ENOENT && create) {
            // EEXIST means another process made it first; it is then opened and checked like any
            // other component.
            if (::mkdirat(fd.get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST)
                return FolderRefusal{FolderRefusal::Reason::System, path, errno};
            next = FileDescriptor(openFolderAt(fd.get(), parts[i].c_str()));
        }
        if (!next)
            return FolderRefusal{
                errno == ENOTDIR ? FolderRefusal::Reason::NotAFolder : FolderRefusal::Reason::System, path,
                errno};
        if (auto refused = check(next.get(), path, i + 1 == parts.size())) return *refused;
        // Replacing the descriptor closes the parent's, so only the deepest one is kept.
        fd = std::move(next);
    }
    return PrivateFolder(directory, std::move(fd));
}

FolderRefusal PrivateFolder::refusal(FolderRefusal::Reason reason, std::string_view name, int error) const {
    return FolderRefusal{reason, path_ / std::string(name), error};
}

std::variant<FileDescriptor, FolderRefusal> PrivateFolder::openFile(std::string_view name, int flags,
                                                                    mode_t mode) const {
    const std::string file(name);
    int raw;
    do raw = ::openat(fd_.get(), file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
    while (raw < 0 && errno == EINTR);
    FileDescriptor fd(raw);
    if (!fd) {
        const int error = errno;
        // O_NOFOLLOW fails with ELOOP on a link; a FIFO without a reader with ENXIO.
        if (error == ELOOP || (error != ENOENT && isLink(fd_.get(), file.c_str())))
            return refusal(FolderRefusal::Reason::Symlink, name);
        // EISDIR comes from opening a folder for writing.
        if (error == ENXIO || error == EISDIR) return refusal(FolderRefusal::Reason::NotARegularFile, name);
        return refusal(FolderRefusal::Reason::System, name, error);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return refusal(FolderRefusal::Reason::System, name, errno);
    // A read-only open can succeed on a folder or a device, so the type and owner are checked on
    // the opened descriptor rather than on the name.
    if (!S_ISREG(info.st_mode)) return refusal(FolderRefusal::Reason::NotARegularFile, name);
    if (info.st_uid != ::geteuid()) return refusal(FolderRefusal::Reason::OwnedByOther, name);
    // Back to blocking: the flag was only there so that a FIFO could not hold the open.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::variant<std::string, FolderRefusal> PrivateFolder::readFile(std::string_view name,
                                                                 std::size_t maxBytes) const {
    auto opened = openFile(name, O_RDONLY);
    if (auto* refused = std::get_if<FolderRefusal>(&opened)) return *refused;
    const int fd = std::get<FileDescriptor>(opened).get();
    std::string text;
    struct stat info {};
    // A size known up front refuses an oversized file before any read; when the reported size is
    // zero, the loop below still enforces the limit.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
            return refusal(FolderRefusal::Reason::System, name, EFBIG);
        text.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refusal(FolderRefusal::Reason::System, name, errno);
        if (n == 0) break;
        // A file that grows while it is read is held to the same limit.
        if (static_cast<std::size_t>(n) > maxBytes - text.size())
            return refusal(FolderRefusal::Reason::System, name, EFBIG);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::vector<std::string> PrivateFolder::entryNames() const {
    std::vector<std::string> names;
    // The listing reads through its own descriptor, so the folder's stays where it is.
    const int listed = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or list the folder also gives an empty list.
    if (listed < 0) return names;
    // fdopendir takes over the descriptor, so closedir closes it; only when fdopendir fails must
    // it be closed by hand.
    DIR* folder = ::fdopendir(listed);
    if (!folder) {
        ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(folder);
    return names;
}

std::optional<FolderRefusal> PrivateFolder::replaceFile(std::string_view name, std::string_view bytes,
                                                        mode_t mode) const {
    const std::string file(name);
    struct stat info {};
    // An existing name is checked without following it; a missing one is accepted and is created
    // by the rename.
    if (::fstatat(fd_.get(), file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return refusal(FolderRefusal::Reason::Symlink, name);
        if (!S_ISREG(info.st_mode)) return refusal(FolderRefusal::Reason::NotARegularFile, name);
        if (info.st_uid != ::geteuid()) return refusal(FolderRefusal::Reason::OwnedByOther, name);
    } else if (errno != ENOENT) {
        return refusal(FolderRefusal::Reason::System, name, errno);
    }
    const std::string temporary = temporaryName(name);
    // O_EXCL never reuses an existing entry, and O_NOFOLLOW refuses a link planted under that
    // name.
    FileDescriptor fd(
        ::openat(fd_.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return refusal(FolderRefusal::Reason::System, name, errno);
    const auto fail = [&](int error) {
        ::unlinkat(fd_.get(), temporary.c_str(), 0);
        return refusal(FolderRefusal::Reason::System, name, error);
    };
    // The umask may have taken bits the file needs: set them as asked.
    if (::fchmod(fd.get(), mode) != 0) return fail(errno);
    // The data reach disk before the rename, so the name never points to an unflushed file.
    if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) return fail(errno);
    fd = FileDescriptor();
    if (::renameat(fd_.get(), temporary.c_str(), fd_.get(), file.c_str()) != 0) return fail(errno);
    // Flushes the folder so the renamed entry itself is on disk; the result is not checked.
    sync();
    return std::nullopt;
}

std::optional<FolderRefusal> PrivateFolder::removeFile(std::string_view name) const {
    const std::string file(name);
    // A file that is already gone counts as removed.
    if (::unlinkat(fd_.get(), file.c_str(), 0) != 0 && errno != ENOENT)
        return refusal(FolderRefusal::Reason::System, name, errno);
    return std::nullopt;
}

void PrivateFolder::sync() const {
    ::fsync(fd_.get());
}

}  // namespace quorvex
