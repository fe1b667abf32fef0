#pragma once
#include <string_view>

#include "wizard/WizardWindows.h"

namespace quorvex {

// The texts the wizard's two commands show themselves.
inline constexpr std::string_view kEnterMarkerMessage = "Введите маркер доступа";
inline constexpr std::string_view kInsertTokenMessage = "Вставьте ключевой носитель";
inline constexpr std::string_view kAlgorithmNotSupportedMessage =
    "Алгоритм подписи, указанный в заявке, не поддерживается данным ключевым носителем.";
inline constexpr std::string_view kCarrierMismatchQuestion =
    "Тип ключевого носителя не совпадает с указанным в заявке. Продолжить?";
inline constexpr std::string_view kRequestSentMessage =
    "Запрос сформирован, подписан и передан в систему заявок.\nОжидайте сообщения о готовности сертификата.";
inline constexpr std::string_view kIssueCancelledMessage =
    "Выпуск сертификата для этого запроса отменен.\nЗапрос сформирован, подписан и передан в систему "
    "заявок.\nОжидайте сообщения о готовности сертификата.";
// Selecting a token whose request was sent but whose certificate is not on it.
inline constexpr std::string_view kContinueEnrollmentQuestion =
    "Для ключевого носителя %s есть незавершенная заявка %s: запрос передан в систему заявок, сертификат "
    "еще не записан.\nПолучить сертификат?";
// Resuming an enrollment when the journal has none for the inserted tokens.
inline constexpr std::string_view kNoUnfinishedEnrollmentMessage =
    "Для вставленного ключевого носителя нет незавершенных заявок. Укажите маркер доступа.";
inline constexpr std::string_view kKeyContainerNotFoundMessage =
    "Ключевой контейнер, соответствующий сертификату, не обнаружен.\nВставьте требуемый ключевой носитель и "
    "повторите операцию.";
// How writing the confirmed certificate onto the token ended.
inline constexpr std::string_view kCertificateWrittenMessage =
    "Сертификат успешно записан на ключевой носитель.";
inline constexpr std::string_view kCertificateWriteFailedMessage =
    "Ошибка записи сертификата на ключевой носитель: %s";
// The certificate cannot go onto the token: found before the holder confirms
// receipt, so nothing was confirmed at the CA and the marker stays valid.
inline constexpr std::string_view kCertificateCannotBeWrittenMessage =
    "Сертификат не может быть записан в ключевой контейнер «%s»: %s.\nПолучение сертификата не "
    "подтверждено, маркер доступа остается действительным. Устраните причину и повторите операцию с тем же "
    "маркером.";

// The review dialog's texts for a key made on a token.
// The request was sent but no answer came: it may be with the CA.
inline constexpr std::string_view kSendOutcomeUnknownMessage =
    "Ответ на отправку запроса не получен: запрос мог поступить в удостоверяющий центр. Ключи запроса "
    "оставлены на ключевом носителе (контейнер «%s»). Проверьте состояние заявки и, если сертификат будет "
    "выпущен, получите его с тем же маркером доступа.";
inline constexpr std::string_view kKeyExportForbidden = "ЗАПРЕЩЕН";
inline constexpr std::string_view kHardwareProvider = "Аппаратный";

// The sentence of the form window's abandon confirmation.
inline constexpr std::string_view kDocumentNotSentSentence = "Документ не был подписан и отправлен.";
inline constexpr std::string_view kCertificateNotWrittenSentence =
    "Сертификат не был записан на ключевой носитель.";
inline constexpr std::string_view kAbandonQuestion = "Вы действительно хотите прервать процедуру?";

// What abandoning a form window would leave undone.
inline std::string_view abandonSentence(FormMode mode, bool agentMode) {
    return agentMode && mode == FormMode::Certificate ? kCertificateNotWrittenSentence
                                                      : kDocumentNotSentSentence;
}

}  // namespace quorvex
