#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Result.h"

namespace quorvex {

// A file the user named for output (a form, a request, a document). It is
// written whole or not at all: the bytes go to a new private file in the
// target's own folder, which is then renamed over the target, so an
// interrupted run leaves either the old file or the new one, never half of
// one. A target that is a symbolic link, a FIFO, a device or a folder is
// refused: nothing is ever written through a link or blocks on a pipe. The
// temporary file is registered with temporaryFiles until it is renamed, so a
// termination signal removes it. A new file gets the usual mode for the
// user's umask; a replaced one keeps its mode.
class OutputFile {
public:
    // Whether `target` could be written now, without writing anything: the
    // folder exists and is writable and the name is free or a regular file.
    // Fails with the errno that says why (ELOOP for a link, EINVAL for a
    // FIFO or device, EISDIR for a folder).
    [[nodiscard]] static Status checkWritable(const std::filesystem::path& target);

    // Writes `bytes` as the whole content of `target`.
    [[nodiscard]] static Status write(const std::filesystem::path& target, std::string_view bytes);

    // Writes `target` through a writer that fills the file at the path it is
    // given (a library that only takes a file name): the writer gets the
    // temporary file's path and returns false when it failed.
    template <typename Writer>
    [[nodiscard]] static Status writeWith(const std::filesystem::path& target, Writer&& writer);

private:
    struct Temporary {
        std::string path;
        int fd = -1;
    };
    static Result<Temporary> begin(const std::filesystem::path& target);
    static Status commit(const std::filesystem::path& target, Temporary& temporary);
    static void abandon(Temporary& temporary);
};

template <typename Writer>
Status OutputFile::writeWith(const std::filesystem::path& target, Writer&& writer) {
    auto temporary = begin(target);
    if (!temporary) return temporary.error();
    if (!writer(temporary->path)) {
        abandon(*temporary);
        return systemError(5);  // EIO: the writer could not write its file
    }
    return commit(target, *temporary);
}

// "Не удалось записать файл %s: <why>", the reason in Russian.
std::string outputFileFailureText(const std::filesystem::path& target, const ErrorCode& error);

}  // namespace quorvex
