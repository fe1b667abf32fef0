#include "OutputFiles.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace quorvex::cli {

// Worded as the write itself words its refusals, so that a check before the
// keys and a failure after them read alike.
std::optional<std::string> outputFileProblem(const std::string& path) {
    if (path.empty()) return "не указано имя файла";
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) return "это символическая ссылка";
        if (S_ISDIR(info.st_mode)) return "это папка";
        // The null device is where scripts send what they do not keep; any
        // other device (the full device, a terminal) or a pipe is refused.
        if (S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3)) return std::nullopt;
        if (!S_ISREG(info.st_mode)) return "это не обычный файл (канал или устройство)";
        if (::access(path.c_str(), W_OK) != 0) return "нет прав на запись";
        return std::nullopt;
    }
    if (errno != ENOENT && errno != ENOTDIR) return "путь недоступен";
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "папка не существует";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return "нет прав на запись";
    return std::nullopt;
}

bool outputFilesWritable(Interaction& ui, const std::vector<std::optional<std::string>>& paths) {
    for (const auto& path : paths) {
        if (!path) continue;
        if (auto problem = outputFileProblem(*path)) {
            errorBox(ui, formatMessage("Не удалось записать файл %s: %s", {*path, *problem}));
            return false;
        }
    }
    return true;
}

}  // namespace quorvex::cli
