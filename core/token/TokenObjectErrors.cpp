#include "token/TokenObjectErrors.h"

#include "request/EncodeErrors.h"
#include "token/TokenErrors.h"

namespace quorvex {

std::string tokenFailureText(CK_RV rv, std::string_view container) {
    const std::string named = container.empty() ? std::string() : " «" + std::string(container) + "»";
    switch (rv) {
        case kErrorCertificateUndecodable:
            return "данные сертификата повреждены";
        case kErrorContainerKeyMissing:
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
        case kErrorPublicKeyValue:
            return "ключевой носитель вернул открытый ключ неверной длины";
        default:
            return std::string(errorText(rv));
    }
}

}  // namespace quorvex
