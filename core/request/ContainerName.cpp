/*
 * Builds key container names from request data, the UTC time and a random tag. randomTag draws 256
 * bytes from the random generator and reduces them with CRC-32. randomTagText prints the tag, and
 * makeContainerName joins the request number, order, date and time, INN, SNILS and tag. The name
 * is refused when it exceeds kContainerNameMaxLength UTF-16 units. The overload taking the time
 * and tag as arguments gives the same name for the same inputs. The other overload supplies the
 * current time and a fresh tag.
 */
#include "request/ContainerName.h"

#include <cstring>

#include "crypto/RandomBytes.h"

#include <cstdio>

#include "xml/TextConversions.h"

namespace quorvex {
namespace {

constexpr std::uint32_t kCrcStart = 0x21524110;  // ~0xDEADBEEF

// The leading decimal digits; none gives 0, too many saturate.
std::uint32_t leadingUnsigned(std::string_view text) {
    // The sum is kept in 64 bits and checked after each digit: "12ab" gives 12, "" gives 0, and
    // "4294967296" saturates to 4294967295.
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<std::uint32_t>(value);
}

// The display value of the last component with that type.
const std::string* lastDisplay(const NameComponents& subject, std::string_view type) {
    const std::string* found = nullptr;
    for (const auto& c : subject)
        if (c.type == type) found = c.display ? &*c.display : nullptr;
    return found;
}

}  // namespace

std::uint32_t randomTagOf(const unsigned char (&bytes)[256]) {
    std::uint32_t crc = kCrcStart;
    for (unsigned char b : bytes) {
        crc ^= b;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed only on a set bit.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::optional<std::uint32_t> randomTag() {
    const auto random = randomBytes(256);
    if (!random) return std::nullopt;
    unsigned char bytes[256];
    std::memcpy(bytes, random->data(), sizeof bytes);
    return randomTagOf(bytes);
}

std::string randomTagText(std::uint32_t tag) {
    char out[9];
    // The bytes are printed from least significant first: tag 0x12345678 gives "78563412". Nine
    // bytes hold eight hex digits plus the terminator.
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X", tag & 0xFF, (tag >> 8) & 0xFF, (tag >> 16) & 0xFF,
                  (tag >> 24) & 0xFF);
    return out;
}

std::optional<std::string> makeContainerName(const std::optional<std::string>& requestId, std::uint32_t ord,
                                             const NameComponents& subject, std::time_t now,
                                             std::uint32_t tag) {
    // The legal-entity INN is preferred and the personal INN is used only when the first is
    // absent.
    const std::string* inn = lastDisplay(subject, kOidInnLegalEntity);
    if (!inn) inn = lastDisplay(subject, kOidInn);
    const std::string* snils = lastDisplay(subject, kOidSnils);

    std::tm utc{};
    gmtime_r(&now, &utc);
    char head[64];
    // The widths are minimums, so a longer request number or ord lengthens the name. Years
    // 2000–2099 give two year digits.
    std::snprintf(head, sizeof head, "KWQ-%06u-%03u-%02d%02d%02d-%02d%02d-",
                  leadingUnsigned(requestId.value_or("")), ord, utc.tm_year + 1900 - 2000, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min);

    std::string name = head;
    // Missing INN or SNILS keep the name's shape with zero-filled fields.
    name += inn ? *inn : "000000000000";
    name += '-';
    name += snils ? *snils : "00000000000";
    name += '-';
    name += randomTagText(tag);
    // Length is counted in UTF-16 code units because display values may hold non-ASCII text.
    if (utf8ToUtf16(name).size() > kContainerNameMaxLength) return std::nullopt;
    return name;
}

std::optional<std::string> makeContainerName(const std::optional<std::string>& requestId, std::uint32_t ord,
                                             const NameComponents& subject, bool* randomFailed) {
    const auto tag = randomTag();
    // The flag is set before any return, so a caller can tell a random-generator failure from a
    // name that is too long.
    if (randomFailed) *randomFailed = !tag;
    if (!tag) return std::nullopt;
    return makeContainerName(requestId, ord, subject, std::time(nullptr), *tag);
}

}  // namespace quorvex
