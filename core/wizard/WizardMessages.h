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

// The send ended with an answer that neither accepts nor refuses the
// request (or with none): it may be with the CA. Put after the failure's own text.
inline constexpr std::string_view kSendOutcomeUnknownMessage =
    "Неизвестно, принят ли запрос: он мог поступить в удостоверяющий центр. Ключи запроса оставлены на "
    "ключевом носителе (контейнер «%s»). Проверьте состояние заявки и, если сертификат будет выпущен, "
    "получите его с тем же маркером доступа.";
// Keys whose request never reached the CA could not be removed again.
inline constexpr std::string_view kKeysLeftMessage =
    "Ключи неотправленного запроса остались на ключевом носителе (контейнер «%s»)%s.\nОни будут "
    "предложены к удалению при следующем выборе этого ключевого носителя.";
// The marker's request went out (or may have) in an earlier run.
inline constexpr std::string_view kRequestAlreadySentMessage =
    "Запрос по этому маркеру доступа уже передан в систему заявок (ключевой контейнер «%s»). Получите "
    "сертификат с этим маркером доступа.";
inline constexpr std::string_view kStartOverQuestion =
    "Запрос по этому маркеру доступа уже передан в систему заявок (ключевой контейнер «%s»); сертификат "
    "получают командой «Получить сертификат».\nУдалить ключи прежнего запроса и создать запрос заново?";
inline constexpr std::string_view kPinPromptStartOver =
    "Введите ПИН-код ключевого носителя, чтобы удалить ключи прежнего запроса";
inline constexpr std::string_view kEarlierKeysElsewhereMessage =
    "Ключи прежнего запроса находятся на другом ключевом носителе (%s). Вставьте его и повторите операцию.";
inline constexpr std::string_view kEarlierKeysNotRemovedMessage =
    "Ключи прежнего запроса не удалось удалить (контейнер «%s»): %s";
// The certificate is on the token; the marker is retired now or later.
inline constexpr std::string_view kCertificateAlreadyWrittenMessage =
    "Сертификат уже записан на ключевой носитель. Маркер доступа погашен.";
inline constexpr std::string_view kMarkerNotRetiredMessage =
    "Сертификат записан на ключевой носитель, но маркер доступа погасить не удалось:\n%s\nПовторите "
    "получение сертификата с тем же маркером доступа: маркер будет погашен.";
// A termination signal ended the command.
inline constexpr std::string_view kInterruptedMessage = "Операция прервана.";
// The review dialog's texts for a key made on a token.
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
