/*
 * Turns an ErrorCode into the Russian text placed after a failure message's colon. The encoder's
 * wrong-length public key error is tested first, because its origin is not PKCS #11. Other
 * non-PKCS #11 errors go straight to errorText(). PKCS #11 codes from TokenObjectErrors.h get
 * their own sentence, and the rest fall back to errorText().
 */
#include "token/TokenObjectErrors.h"

#include "request/EncodeErrors.h"
#include "token/TokenErrors.h"

namespace quorvex {

std::string tokenFailureText(const ErrorCode& error, std::string_view container) {
    // For a container "abc" this gives " «abc»"; with no container it is empty, so the sentence
    // simply ends.
    const std::string named = container.empty() ? std::string() : " «" + std::string(container) + "»";
    const auto rv = static_cast<CK_RV>(error.value);
    if (error == encoderError(kErrorPublicKeyValue))
        return "ключевой носитель вернул открытый ключ неверной длины";
    if (error.origin != ErrorOrigin::Pkcs11) return std::string(errorText(rv));
    switch (rv) {
        case kErrorCertificateUndecodable:
            return "данные сертификата повреждены";
        case kErrorContainerKeyMissing:
            // Only the sentences about a container's keys carry its name; the others read the same
            // for any container.
            return "на ключевом носителе нет открытого ключа контейнера" + named;
        case kErrorContainerPrivateKeyMissing:
            return "на ключевом носителе нет закрытого ключа контейнера" + named;
        case kErrorKeyExportable:
            return "ключевой носитель создал экспортируемый закрытый ключ";
        case kErrorCertificateKeyMismatch:
            return "открытый ключ сертификата не совпадает с ключом контейнера" + named +
                   " на ключевом носителе";
        case kErrorCertificateReadBack:
            return "записанный на ключевой носитель сертификат не совпадает с полученным";
        default:
            return std::string(errorText(rv));
    }
}

}  // namespace quorvex
