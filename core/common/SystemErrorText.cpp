/*
 * Gives Russian texts for the errno values the program reports most, falling back to the C
 * library's message for any other value.
 */
#include "common/SystemErrorText.h"

#include <cerrno>
#include <cstring>

namespace quorvex {

std::string russianSystemErrorText(int error) {
    switch (error) {
        // Both permission errors share one text, as do the two open-file-limit errors below.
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
    // Any value not listed, including 0, gets strerror's text, which need not be Russian.
    return std::strerror(error);
}

}  // namespace quorvex
