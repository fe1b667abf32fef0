/*
 * Writes a user-named file whole or not at all. begin checks the target and creates a uniquely
 * named temporary beside it. The bytes, or an outside writer, then fill the temporary, and commit
 * sets its mode, flushes it, closes it and renames it over the target. Any failure goes through
 * abandon, which closes and deletes the temporary. Errors are errno values wrapped by systemError,
 * and outputFileFailureText turns them into a Russian reason.
 */
#include "common/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "common/TemporaryFiles.h"

namespace quorvex {
namespace {

// A bare file name has an empty parent; "." keeps the temporary in the current folder and gives
// stat a real path.
std::filesystem::path folderOf(const std::filesystem::path& target) {
    const auto parent = target.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// The process's umask, read without changing it (umask(2) can only set it).
mode_t currentUmask() {
    // Reads the octal field after "Umask:": "\t0022" gives 022, because stoul skips the leading
    // tab. Without that line, 022 is assumed.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, so the loop cannot spin on a descriptor that
        // accepts nothing.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Status OutputFile::checkWritable(const std::filesystem::path& target) {
    if (target.empty() || !target.has_filename()) return systemError(EISDIR);
    struct stat st {};
    // lstat, not stat, so a link is seen as the link itself and refused rather than followed.
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return systemError(ELOOP);
        if (S_ISDIR(st.st_mode)) return systemError(EISDIR);
        if (!S_ISREG(st.st_mode)) return systemError(EINVAL);
        // A file the user made read-only is not replaced behind their back.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return systemError(errno);
    } else if (errno != ENOENT) {
        return systemError(errno);
    }
    const auto folder = folderOf(target);
    if (::stat(folder.c_str(), &st) != 0) return systemError(errno);
    if (!S_ISDIR(st.st_mode)) return systemError(ENOTDIR);
    // Creating and renaming an entry needs both write and search permission on the folder.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return systemError(errno);
    return {};
}

Result<OutputFile::Temporary> OutputFile::begin(const std::filesystem::path& target) {
    if (Status usable = checkWritable(target); !usable) return usable.error();
    Temporary temporary;
    // The temporary sits in the target's folder so the rename stays on one filesystem:
    // "out/form.xml" gives "out/.form.xml.XXXXXX", and mkostemp replaces the six X and creates the
    // file exclusively.
    temporary.path = (folderOf(target) / ("." + target.filename().string() + ".XXXXXX")).string();
    temporary.fd = ::mkostemp(temporary.path.data(), O_CLOEXEC);
    if (temporary.fd < 0) return systemError(errno);
    temporaryFiles::add(temporary.path);
    return temporary;
}

void OutputFile::abandon(Temporary& temporary) {
    if (temporary.fd >= 0) ::close(temporary.fd);
    temporary.fd = -1;
    ::unlink(temporary.path.c_str());
    temporaryFiles::forget(temporary.path);
}

Status OutputFile::commit(const std::filesystem::path& target, Temporary& temporary) {
    struct stat st {};
    // An existing regular file keeps its permission bits, so 0640 stays 0640; a new one gets 0666
    // less the umask, so 022 gives 0644. The fchmod below is needed because mkostemp creates the
    // file as 0600.
    const mode_t mode = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777)
                                                                                 : (0666 & ~currentUmask());
    int failure = 0;
    // fsync comes before the rename, so the target name never points to data still only in memory;
    // the first errno seen is the one reported.
    if (::fchmod(temporary.fd, mode) != 0 || ::fsync(temporary.fd) != 0) failure = errno;
    if (::close(temporary.fd) != 0 && !failure) failure = errno;
    temporary.fd = -1;
    // rename replaces the name itself: whatever appeared there meanwhile is
    // replaced, never followed or written into.
    if (!failure && ::rename(temporary.path.c_str(), target.c_str()) != 0) failure = errno;
    if (failure) {
        abandon(temporary);
        return systemError(failure);
    }
    // After the rename the temporary path names the target, so it is only dropped from the
    // registry, not deleted.
    temporaryFiles::forget(temporary.path);
    return {};
}

Status OutputFile::write(const std::filesystem::path& target, std::string_view bytes) {
    auto temporary = begin(target);
    if (!temporary) return temporary.error();
    if (!writeAll(temporary->fd, bytes)) {
        const int failure = errno ? errno : EIO;
        abandon(*temporary);
        return systemError(failure);
    }
    return commit(target, *temporary);
}

std::string outputFileFailureText(const std::filesystem::path& target, const ErrorCode& error) {
    std::string why;
    // Errors of any other origin switch on 0 and so fall to the default text with their raw value.
    switch (error.origin == ErrorOrigin::System ? static_cast<int>(error.value) : 0) {
        case ELOOP:
            why = "это символическая ссылка";
            break;
        case EINVAL:
            why = "это не обычный файл (канал или устройство)";
            break;
        case EISDIR:
            why = "это папка";
            break;
        case ENOTDIR:
        case ENOENT:
            why = "папка не существует";
            break;
        case EACCES:
        case EPERM:
            why = "нет прав на запись";
            break;
        case EROFS:
            why = "файловая система доступна только для чтения";
            break;
        case ENOSPC:
        case EDQUOT:
            why = "недостаточно места на диске";
            break;
        default:
            why = "системная ошибка " + std::to_string(error.value);
            break;
    }
    return "Не удалось записать файл " + target.string() + ": " + why;
}

}  // namespace quorvex
