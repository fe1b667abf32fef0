/*
 * Judges the CryptoPro CSP at the head of the provider list against fixed version rules and turns
 * a refusal into a message for start-up. cryptoProviderVersionRefusal first asks
 * isSupportedCryptoProVersion whether the version is acceptable at all, and only then asks
 * cryptoProIncompatibleSystem whether it suits the operating system.
 */
#include "crypto/CspVersionCheck.h"

#include <cstdio>

#include "ui/Interaction.h"

namespace quorvex {

namespace {

// "%d.%d.%04d" as the messages show a CryptoPro version.
std::string versionText(std::int32_t major, std::int32_t minor, std::uint32_t build) {
    char text[64];
    // For major 3, minor 6 and build 42 this gives "3.6.0042"; builds of five or more digits are
    // printed whole.
    std::snprintf(text, sizeof text, "%d.%d.%04u", major, minor, build);
    return text;
}

}  // namespace

bool isSupportedCryptoProVersion(std::int32_t major, std::int32_t minor, std::uint32_t build) {
    // Version 3.6 passes only as build 7777, so 3.6.7776 is refused; 3.7 matches no rule and is
    // refused; any build of 4.x or 5.x passes.
    if (major == 3 && minor == 6) return build == 7777;
    if (major == 3 && (minor == 8 || minor == 9)) return true;
    return major == 4 || major == 5;
}

std::optional<std::string> cryptoProIncompatibleSystem(const OsVersionNumbers& os, std::int32_t major,
                                                       std::int32_t minor, std::uint32_t build) {
    bool v36 = major == 3 && minor == 6;
    // The test for Windows 8.1 (6.3) accepts any 6.x with minor 3 or above and refuses only 3.6
    // there. On 10.x, 3.9.8322 is refused while 3.9.8323 passes, and the same holds for 4.0 up to
    // build 9605.
    if (os.major == 6 && os.minor >= 3) {
        if (v36) return "Windows 8.1";
    } else if (os.major == 10) {
        if (v36 || (major == 3 && minor == 9 && build <= 8322) || (major == 4 && minor == 0 && build <= 9605))
            return "Windows 10";
    }
    return std::nullopt;
}

std::optional<std::string> cryptoProviderVersionRefusal(const ProviderList& providers,
                                                        const std::optional<OsVersionNumbers>& os) {
    // Only the first provider counts, and only when it is of kind 1.
    if (providers.empty() || !providers.front() || providers.front()->kind != kProviderCryptoPro)
        return std::nullopt;
    const cryptoProviderData& csp = *providers.front();
    std::string version = versionText(csp.majorVersion, csp.minorVersion, csp.build);
    if (!isSupportedCryptoProVersion(csp.majorVersion, csp.minorVersion, csp.build))
        return formatMessage(
            "Обнаружена неподдерживаемая версия КриптоПро CSP %s.\nМинимальная требуемая "
            "версия: 3.6.7777 (3.6R4).",
            {version});
    // Without an OS version, as on Linux, a supported version is never refused.
    if (!os) return std::nullopt;
    if (auto system = cryptoProIncompatibleSystem(*os, csp.majorVersion, csp.minorVersion, csp.build))
        return formatMessage(
            "Установленная версия криптопровайдера (КриптоПро CSP %s) несовместима с "
            "операционной системой %s.",
            {version, *system});
    return std::nullopt;
}

}  // namespace quorvex
