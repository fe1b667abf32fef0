/*
 * Maps request-system codes to their Russian texts through one table indexed by the code's number,
 * so a lookup is a bounds check and an index. A generic ErrorCode gets a text only through
 * requestSystemCode, so any other origin or out-of-range number yields an empty text.
 */
#include "common/RequestSystemError.h"

#include <array>

namespace quorvex {
namespace {

struct ErrorRow {
    RequestSystemError code;
    std::string_view text;
};

// One row per code, in the order of the numbers.
constexpr std::array<ErrorRow, kRequestSystemErrorCount> kErrors = {{
    {RequestSystemError::Ok, ""},
    {RequestSystemError::BadXml, "Неверная структура данных XML"},
    {RequestSystemError::WrongSmsCode, "Неверный СМС-код"},
    {RequestSystemError::WrongMarker, "Неверный маркер доступа"},
    {RequestSystemError::ConnectionFailed, "Ошибка соединения с сервером"},
    {RequestSystemError::NotFound, "Данные на сервере не найдены"},
    {RequestSystemError::MissingData, "Данные в файле не найдены"},
    {RequestSystemError::CorruptData, "Данные в файле повреждены"},
    {RequestSystemError::AccessDenied, "Доступ запрещен"},
    {RequestSystemError::SignatureFailed, "Ошибка электронной подписи"},
    {RequestSystemError::NoValidityPeriod, "Не указан период действия сертификата"},
    {RequestSystemError::BadValidityPeriod, "Неверно указан период действия сертификата"},
    {RequestSystemError::ServerError, "Ошибка сервера"},
}};

// Fails compilation if a row's code differs from its index (a missing, duplicated or swapped row)
// or if any row after Ok has an empty text; only Ok may keep an empty one.
constexpr bool everyCodeInItsRow() {
    for (std::size_t i = 0; i < kErrors.size(); ++i)
        if (static_cast<std::size_t>(kErrors[i].code) != i || (i != 0 && kErrors[i].text.empty()))
            return false;
    return true;
}
static_assert(everyCodeInItsRow(), "every request-system code has its row, in order, with a text");

}  // namespace

// The value is an int64, so it is range-checked before the cast: value 12 gives ServerError, while
// 13 or -1 gives none, as does 5 from the System origin.
std::optional<RequestSystemError> requestSystemCode(const ErrorCode& error) {
    if (error.origin != ErrorOrigin::RequestSystem || error.value < 0 ||
        error.value >= static_cast<std::int64_t>(kErrors.size()))
        return std::nullopt;
    return static_cast<RequestSystemError>(error.value);
}

std::string_view requestSystemErrorText(RequestSystemError code) {
    const auto at = static_cast<std::size_t>(code);
    // A code cast from an out-of-range number, such as 99, gets an empty text instead of reading
    // past the table.
    return at < kErrors.size() ? kErrors[at].text : std::string_view();
}

std::string_view requestSystemErrorText(const ErrorCode& error) {
    const auto code = requestSystemCode(error);
    return code ? requestSystemErrorText(*code) : std::string_view();
}

}  // namespace quorvex
