#include "token/RequestAssembly.h"

#include "request/ContainerName.h"
#include "request/EncodeErrors.h"
#include "request/RequestExtensions.h"
#include "token/TokenObjects.h"
#include "token/TokenOperations.h"
#include "ui/Interaction.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

constexpr CK_ULONG kSignatureCapacity = 256;

std::optional<std::string> modelText(const std::optional<PKCSConnector::ModelField>& field) {
    if (!field) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(field->data()), field->size());
}

std::optional<std::uint8_t> hardwareMajor(const std::optional<unsigned char>& major) {
    if (!major) return std::nullopt;
    return static_cast<std::uint8_t>(*major);
}

}  // namespace

RequestContent requestContentFor(const remoteRequestData& description, const tokenInfo& token,
                                 const std::optional<NameComponents>& subject,
                                 const std::optional<NameComponents>& altName) {
    RequestContent content;
    content.tokenDescription = token.model + " " + token.serialNumber;
    content.subject = subject;
    content.eku = description.eku;
    content.certStartDate = description.certStartDate;
    content.certExpirationDate = description.certExpirationDate;
    content.certPeriod = description.certPeriod;
    content.policyLevel = description.policyLevel;
    content.nonqualified = description.nonqualified;
    content.templateOid = description.templateOid;
    content.identificationKind = description.identificationKind;
    content.altName = altName;
    return content;
}

CK_MECHANISM_TYPE requestSignatureMechanism(GostAlgorithm algorithm) {
    switch (algorithm) {
        case kGost2012_256:
            return pkcs11::CKM_GOSTR3410_WITH_GOSTR3411_12_256;
        case kGost2012_512:
            return pkcs11::CKM_GOSTR3410_WITH_GOSTR3411_12_512;
        default:
            return CKM_GOSTR3410_WITH_GOSTR3411;
    }
}

std::shared_ptr<ASVariableBuffer> createSignedRequest(Interaction& ui, PKCSConnector& connector,
                                                      CK_SLOT_ID slot, GostAlgorithm algorithm,
                                                      RequestContent content, std::string_view containerName,
                                                      std::uint32_t& error) {
    error = 0;
    if (!content.subject || !content.eku) return nullptr;
    if (utf8ToUtf16(containerName).size() > kContainerNameMaxLength) {
        error = kErrorContainerNameTooLong;
        return nullptr;
    }

    // Everything that does not need the key is made first: a request that
    // cannot be made must not cost a PIN entry or leave a key on the token.
    content.signingTool =
        signingToolText(static_cast<int>(connector.family()), modelText(connector.cachedModel(slot)),
                        hardwareMajor(connector.cachedHardwareMajor(slot)));
    auto pieces = prepareRequestPieces(content, error);
    if (!pieces) return nullptr;

    TokenSession session(connector, slot);
    if (!session.isOpen()) {
        error = static_cast<std::uint32_t>(session.openResult());
        return nullptr;
    }
    if (!session.login(ui)) {
        error = static_cast<std::uint32_t>(connector.lastReturnValue());
        return nullptr;
    }

    BusyScope busy(ui);
    WaitScope progress(ui, WaitWindow::KeyGeneration);
    progress.advance(10);

    CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE, privateKey = CK_INVALID_HANDLE;
    const std::string id(containerName);
    if (!generateKeyPair(connector, algorithm, session.handle(), id, id, publicKey, privateKey)) {
        error = static_cast<std::uint32_t>(connector.lastReturnValue());
        return nullptr;
    }
    progress.advance(50);

    auto publicKeyInfo = readPublicKeyInfo(connector, algorithm, session.handle(), publicKey);
    if (!publicKeyInfo) {
        error = static_cast<std::uint32_t>(connector.lastReturnValue());
        return nullptr;
    }
    auto requestInfo = encodeCertificationRequestInfo(*pieces, *publicKeyInfo, error);
    if (!requestInfo) return nullptr;
    progress.advance(20);

    CK_MECHANISM mechanism{requestSignatureMechanism(algorithm), nullptr, 0};
    if (privateKey == CK_INVALID_HANDLE) {
        error = static_cast<std::uint32_t>(connector.lastReturnValue());
        return nullptr;
    }
    if (CK_RV rv = connector.call(&CK_FUNCTION_LIST::C_SignInit, session.handle(), &mechanism, privateKey);
        rv != CKR_OK) {
        error = static_cast<std::uint32_t>(rv);
        return nullptr;
    }
    std::string signature(kSignatureCapacity, '\0');
    CK_ULONG signatureLength = kSignatureCapacity;
    if (CK_RV rv = connector.call(&CK_FUNCTION_LIST::C_Sign, session.handle(),
                                  reinterpret_cast<CK_BYTE_PTR>(requestInfo->data()),
                                  static_cast<CK_ULONG>(requestInfo->size()),
                                  reinterpret_cast<CK_BYTE_PTR>(signature.data()), &signatureLength);
        rv != CKR_OK) {
        error = static_cast<std::uint32_t>(rv);
        return nullptr;
    }
    signature.resize(std::min<CK_ULONG>(signatureLength, kSignatureCapacity));

    const std::string request = encodeSignedRequest(*requestInfo, algorithm, signature);
    // A token that signs in another byte order, or with another key, is
    // caught here rather than by the CA.
    if (!verifyRequestSignature(request)) {
        error = kErrorSignatureInvalid;
        return nullptr;
    }
    progress.advance(20);

    auto buffer = std::make_shared<ASVariableBuffer>();
    if (!buffer->append(request)) {
        error = kEncodeMissingInput;
        return nullptr;
    }
    error = 0;
    return buffer;
}

std::string createRequestFailureMessage(std::uint32_t error) {
    switch (error) {
        case 0x80090020:
            return std::string(kRandomGeneratorFailedMessage);
        case 0x8010006B:
            return "Задан неверный пароль ключевого носителя";
        case kErrorContainerNameTooLong:
            return std::string(kContainerNameTooLongMessage);
        case kErrorInvalidDate:
            return "Не удалось создать запрос на сертификат: дата срока действия в данных заявки имеет "
                   "неверный "
                   "формат.";
        case kErrorPublicKeyValue:
            return "Не удалось создать запрос на сертификат: ключевой носитель вернул открытый ключ неверной "
                   "длины.";
        case kErrorSignatureInvalid:
            return "Не удалось создать запрос на сертификат: подпись запроса, созданная ключевым носителем, "
                   "не "
                   "прошла проверку.";
        default: {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08x", error);
            return formatMessage("Не удалось создать запрос на сертификат, ошибка %s", {code});
        }
    }
}

}  // namespace quorvex
