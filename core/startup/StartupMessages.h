/*
 * Holds the Russian user-facing texts for the start-up checks. Each %s is filled by formatMessage,
 * in order, from the list it is given.
 */
#pragma once
#include <string_view>

// The start-up sequence's messages, shared by the checks and the front ends.
namespace quorvex::startup_text {

// The %s takes a second message, such as kNoDocumentModel, kNoGostProvider, kAdministratorRequired
// or kCannotInstallRoot.
inline constexpr std::string_view kCannotStart = "Запуск программы невозможен.\n%s";
// Two placeholders: the folder first, then the error reason, matching failure->folder and
// failure->reason in runStartup.
inline constexpr std::string_view kTemporaryFileFailed =
    "Запуск программы невозможен. Не удается создать файл во временной папке %s, ошибка: %s";
inline constexpr std::string_view kNoDocumentModel =
    "Невозможно инициализировать объектную модель документа.";
// A question: answering No stops start-up with RootInstallDeclined.
inline constexpr std::string_view kInstallRootQuestion =
    "Требуется установить корневой сертификат Минкомсвязи России. Продолжить?";
inline constexpr std::string_view kAdministratorRequired = "Требуются права администратора.";
inline constexpr std::string_view kCannotInstallRoot = "Невозможно установить корневой сертификат.";
inline constexpr std::string_view kNoGostProvider =
    "Не обнаружен криптопровайдер с поддержкой ГОСТ алгоритмов.";
// Shown as an error box with Yes and No, and Yes runs the diagnostics.
inline constexpr std::string_view kServerUnreachable =
    "Ошибка соединения с сервером Острелин. Провести диагностику?";
inline constexpr std::string_view kDownloadNewVersion = "Скачайте новую версию с сайта УЦ Острелин.";
// Distribution builds only: the package is updated by the distribution.
inline constexpr std::string_view kNewerVersionAvailable =
    "Доступна новая версия программы (%s). Обновите её средствами вашего дистрибутива.";

}  // namespace quorvex::startup_text
