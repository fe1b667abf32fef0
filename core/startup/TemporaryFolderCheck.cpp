#include "startup/TemporaryFolderCheck.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorvex {

std::string temporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

std::optional<TemporaryFolderFailure> testTemporaryFolder(const std::string& folder) {
    std::string pattern = folder;
    if (pattern.empty() || pattern.back() != '/') pattern.push_back('/');
    pattern += "KWQ-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp creates the file exclusively with a fresh name, mode 0600.
    const int fd = mkstemp(name.data());
    if (fd < 0) return TemporaryFolderFailure{folder, russianSystemErrorText(errno)};
    close(fd);
    unlink(name.data());
    return std::nullopt;
}

std::string russianSystemErrorText(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "Отказано в доступе.";
        case ENOENT:
            return "Не удается найти указанный путь.";
        case ENOTDIR:
            return "Указанный путь не является папкой.";
        case ENOSPC:
            return "Недостаточно места на диске.";
        case EDQUOT:
            return "Превышена дисковая квота.";
        case EROFS:
            return "Носитель защищен от записи.";
        case EMFILE:
        case ENFILE:
            return "Система не может открыть файл.";
        case ENAMETOOLONG:
            return "Имя файла или папки слишком длинное.";
        case EIO:
            return "Ошибка ввода/вывода.";
        default:
            break;
    }
    return std::strerror(error);
}

}  // namespace quorvex
