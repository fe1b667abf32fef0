#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/FileDescriptor.h"

namespace quorvex {

// Why a private folder, or a file in it, may not be used.
struct FolderRefusal {
    enum class Reason {
        OwnedByOther,      // a folder or file of another user
        WritableByOthers,  // a folder others may write into
        NotAFolder,
        Symlink,          // a file that is a symbolic link
        NotARegularFile,  // a device, a FIFO, a folder where a file should be
        System,           // the system refused (`error` says why)
    };
    Reason reason = Reason::System;
    std::filesystem::path path;
    int error = 0;  // errno, for Reason::System
};

// The reason in Russian, naming the path: "папка /x принадлежит другому
// пользователю".
std::string folderRefusalText(const FolderRefusal& refusal);

// Whether a folder with this status may hold the user's private files:
// owned by `user` (or, for a folder above the private one, by root) and
// writable by no one else. A group may write only when it is the user's own
// private group (named as the user, with no other members), as user-private
// group systems with umask 002 make them.
bool folderIsPrivate(const struct stat& info, uid_t user, bool ownerMayBeRoot, bool groupIsPrivate);

// A folder no other user can change, held open so that what was checked is
// what is used: every file operation goes through its descriptor, never
// follows a symbolic link and accepts only regular files of the user.
class PrivateFolder {
public:
    // Opens `directory`, which lies at or below `root`, checking every folder
    // from `root` down to it (folder symbolic links are followed and the
    // folder reached is checked). With `create`, missing folders are made
    // 0700. A missing folder without `create` is a System refusal (ENOENT).
    static std::variant<PrivateFolder, FolderRefusal> open(const std::filesystem::path& root,
                                                           const std::filesystem::path& directory,
                                                           bool create);

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_.get(); }

    // `name` in the folder opened with `flags` (O_CLOEXEC, O_NOFOLLOW and
    // O_NONBLOCK are added, so neither a link nor a FIFO is followed or waited
    // on); refused unless it is a regular file of the user. ENOENT for a
    // missing file opened without O_CREAT is a System refusal with that error.
    std::variant<FileDescriptor, FolderRefusal> openFile(std::string_view name, int flags,
                                                         mode_t mode = 0600) const;

    // Reads the whole file; nothing but a System refusal with ENOENT when it is absent.
    // A file longer than `maxBytes` is a System refusal with EFBIG, read no further.
    std::variant<std::string, FolderRefusal> readFile(
        std::string_view name, std::size_t maxBytes = std::numeric_limits<std::size_t>::max()) const;

    // The names of the folder's entries, in no particular order; "." and ".." left out.
    std::vector<std::string> entryNames() const;

    // Replaces (or creates) `name` with `bytes`: written to a fresh file in
    // the folder, synced and renamed onto the name, so a reader sees the old
    // or the new text whole and a symbolic link in its place is replaced,
    // never followed. Refuses when `name` exists and is not a regular file of
    // the user.
    std::optional<FolderRefusal> replaceFile(std::string_view name, std::string_view bytes,
                                             mode_t mode = 0600) const;

    // Removes `name`; a missing file is no failure.
    std::optional<FolderRefusal> removeFile(std::string_view name) const;

    // Makes the folder's entries durable (after a create or a rename).
    void sync() const;

private:
    PrivateFolder(std::filesystem::path path, FileDescriptor fd)
        : path_(std::move(path)), fd_(std::move(fd)) {}
    FolderRefusal refusal(FolderRefusal::Reason reason, std::string_view name, int error = 0) const;

    std::filesystem::path path_;
    FileDescriptor fd_;
};

}  // namespace quorvex
