#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "request/SubjectName.h"

namespace quorvex {

// The name's storage holds 64 UTF-16 code units with the terminator.
inline constexpr std::size_t kContainerNameMaxLength = 63;

inline constexpr std::string_view kContainerNameTooLongMessage =
    "Не удалось сформировать имя ключевого контейнера: номер заявки, ИНН или СНИЛС в данных заявки слишком "
    "длинные.";

// What the user is told when the random generator fails.
inline constexpr std::string_view kRandomGeneratorFailedMessage =
    "Возможно, отсутствует биологический ДСЧ.\nПроверьте конфигурацию криптопровайдера";

// CRC-32 (reflected EDB88320, register started at ~DEADBEEF, complemented at
// the end) over 256 bytes from the cryptographic random generator; nothing
// when the generator fails (never a tag of predictable bytes).
[[nodiscard]] std::optional<std::uint32_t> randomTag();
std::uint32_t randomTagOf(const unsigned char (&bytes)[256]);
// The tag's four bytes from least to most significant, as upper-case hex.
std::string randomTagText(std::uint32_t tag);

// "KWQ-<request>-<ord>-<yymmdd>-<hhmm>-<INN>-<SNILS>-<tag>" (time in UTC).
// Nothing when the fields from the server make it longer than its storage.
[[nodiscard]] std::optional<std::string> makeContainerName(const std::optional<std::string>& requestId,
                                                           std::uint32_t ord, const NameComponents& subject,
                                                           std::time_t now, std::uint32_t tag);
// The same at the current time with a fresh random tag; nothing also when the
// random generator fails, which `randomFailed` then tells.
[[nodiscard]] std::optional<std::string> makeContainerName(const std::optional<std::string>& requestId,
                                                           std::uint32_t ord, const NameComponents& subject,
                                                           bool* randomFailed = nullptr);

}  // namespace quorvex
