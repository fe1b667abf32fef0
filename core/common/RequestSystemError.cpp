#include "common/RequestSystemError.h"

namespace quorvex {

std::string_view requestSystemErrorText(int code) {
    switch (code) {
        case 1:
            return "Неверная структура данных XML";
        case 2:
            return "Неверный СМС-код";
        case 3:
            return "Неверный маркер доступа";
        case 4:
            return "Ошибка соединения с сервером";
        case 5:
            return "Данные на сервере не найдены";
        case 6:
            return "Данные в файле не найдены";
        case 7:
            return "Данные в файле повреждены";
        case 8:
            return "Доступ запрещен";
        case 9:
            return "Ошибка электронной подписи";
        case 10:
            return "Не указан период действия сертификата";
        case 11:
            return "Неверно указан период действия сертификата";
        case 12:
            return "Ошибка сервера";
        default:
            return "";
    }
}

std::string_view requestSystemErrorText(const ErrorCode& error) {
    if (error.origin != ErrorOrigin::RequestSystem) return "";
    return requestSystemErrorText(static_cast<int>(error.value));
}

}  // namespace quorvex
