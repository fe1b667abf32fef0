// What each slow step of the wizard is doing, as the wait window says it
// while the step lasts.
#pragma once

#include <string_view>

namespace quorvex {

inline constexpr std::string_view kStepGetSubject = "Получение данных запроса из системы заявок.";
inline constexpr std::string_view kStepGetPincode = "Запрос СМС-кода в системе заявок.";
inline constexpr std::string_view kStepSetRequest = "Отправка запроса в систему заявок.";
inline constexpr std::string_view kStepGetCertificate = "Получение сертификата из системы заявок.";
inline constexpr std::string_view kStepSetCertificate = "Подтверждение получения сертификата.";
inline constexpr std::string_view kStepGetDocumentHash = "Получение бланка сертификата для подписи.";
inline constexpr std::string_view kStepSetDocumentSign = "Отправка подписи бланка сертификата.";
inline constexpr std::string_view kStepKillMarker = "Завершение работы с маркером доступа.";
inline constexpr std::string_view kStepCertVerify = "Проверка сертификата оператора.";
inline constexpr std::string_view kStepWriteCertificate = "Запись сертификата на ключевой носитель.";

}  // namespace quorvex
