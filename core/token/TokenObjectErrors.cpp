#include "token/TokenObjectErrors.h"

#include "request/EncodeErrors.h"
#include "token/TokenErrors.h"

namespace quorvex {

std::string tokenFailureText(CK_RV rv) {
    switch (rv) {
        case kErrorCertificateUndecodable:
            return "данные сертификата повреждены";
        case kErrorContainerKeyMissing:
            return "на ключевом носителе нет ключа, соответствующего сертификату";
        case kErrorCertificateKeyMismatch:
            return "открытый ключ сертификата не совпадает с ключом на ключевом носителе";
        case kErrorCertificateReadBack:
            return "записанный на ключевой носитель сертификат не совпадает с полученным";
        case kErrorPublicKeyValue:
            return "ключевой носитель вернул открытый ключ неверной длины";
        default:
            return std::string(errorText(rv));
    }
}

}  // namespace quorvex
