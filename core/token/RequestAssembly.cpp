#include "token/RequestAssembly.h"

#include "crypto/CryptoErrors.h"
#include "request/ContainerName.h"
#include "request/EncodeErrors.h"
#include "request/RequestExtensions.h"
#include "token/TokenErrors.h"
#include "token/TokenObjectErrors.h"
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

Result<std::shared_ptr<const std::string>> createSignedRequest(Interaction& ui, PKCSConnector& connector,
                                                               CK_SLOT_ID slot, GostAlgorithm algorithm,
                                                               RequestContent content,
                                                               std::string_view containerName,
                                                               RequestKeys& keys) {
    keys.pair.reset();
    keys.fate = KeyPairFate::InUse;
    keys.unreportedProtection.clear();
    // Code 0 is what users and support staff have always seen for this.
    if (!content.subject || !content.eku) return encoderError(0);
    if (utf8ToUtf16(containerName).size() > kContainerNameMaxLength)
        return encoderError(kErrorContainerNameTooLong);

    // Everything that does not need the key is made first: a request that
    // cannot be made must not cost a PIN entry or leave a key on the token.
    content.signingTool = signingToolText(connector.family(), modelText(connector.cachedModel(slot)),
                                          hardwareMajor(connector.cachedHardwareMajor(slot)));
    auto pieces = prepareRequestPieces(content);
    if (!pieces) return pieces.error();

    // A login the caller already holds (starting over removed the earlier
    // keys in it) is used as it is: the PIN is not asked a second time.
    std::shared_ptr<TokenSession> held = std::move(keys.login);
    keys.login.reset();
    if (!held || !held->isOpen() || !held->loggedIn()) held = std::make_shared<TokenSession>(connector, slot);
    TokenSession& session = *held;
    if (!session.isOpen()) return session.opened().error();
    if (!session.loggedIn()) {
        if (Status login = session.login(ui); !login) return login.error();
    }

    BusyScope busy(ui);
    WaitScope progress(ui, WaitWindow::KeyGeneration);
    progress.advance(10);

    const std::string id(containerName);
    if (keys.beforeGeneration) keys.beforeGeneration();
    auto generated = generateKeyPair(connector, algorithm, session.handle(), id, id);
    if (!generated) return generated.error();
    const KeyPairHandles pair = *generated;
    keys.pair = GeneratedKeyPair{connector.family(), slot, {}, id, {}};
    // From here on a failure takes the new keys away again: nothing has been
    // sent, so nobody will ever ask for them. The logged-in session is still
    // open, so the removal needs no second PIN entry.
    auto fail = [&](const ErrorCode& code) -> Result<std::shared_ptr<const std::string>> {
        keys.fate =
            destroyGeneratedKeyPair(ui, connector, *keys.pair) ? KeyPairFate::Destroyed : KeyPairFate::Kept;
        return code;
    };
    progress.advance(50);

    // Asked for a key that never leaves the token; a token that made it
    // exportable all the same gets its key back before anything is signed.
    if (pair.privateKey == CK_INVALID_HANDLE) return fail(pkcs11Error(CKR_KEY_HANDLE_INVALID));
    const KeyProtection protection = readKeyProtection(connector, session.handle(), pair.privateKey);
    if (protection.exportable()) return fail(pkcs11Error(kErrorKeyExportable));
    for (std::string_view name : protection.unreported()) keys.unreportedProtection.emplace_back(name);

    auto point = readPublicKeyPoint(connector, algorithm, session.handle(), pair.publicKey);
    if (!point) return fail(point.error());
    keys.pair->publicPoint = *point;
    auto publicKeyInfo = readPublicKeyInfo(connector, algorithm, session.handle(), pair.publicKey);
    if (!publicKeyInfo) return fail(publicKeyInfo.error());
    auto requestInfo = encodeCertificationRequestInfo(*pieces, *publicKeyInfo);
    if (!requestInfo) return fail(requestInfo.error());
    progress.advance(20);

    CK_MECHANISM mechanism{requestSignatureMechanism(algorithm), nullptr, 0};
    if (CK_RV rv =
            connector.call(&CK_FUNCTION_LIST::C_SignInit, session.handle(), &mechanism, pair.privateKey))
        return fail(pkcs11Error(rv));
    std::string signature(kSignatureCapacity, '\0');
    CK_ULONG signatureLength = kSignatureCapacity;
    if (CK_RV rv = connector.call(&CK_FUNCTION_LIST::C_Sign, session.handle(),
                                  reinterpret_cast<CK_BYTE_PTR>(requestInfo->data()),
                                  static_cast<CK_ULONG>(requestInfo->size()),
                                  reinterpret_cast<CK_BYTE_PTR>(signature.data()), &signatureLength))
        return fail(pkcs11Error(rv));
    signature.resize(std::min<CK_ULONG>(signatureLength, kSignatureCapacity));

    const std::string request = encodeSignedRequest(*requestInfo, algorithm, signature);
    // A token that signs in another byte order, or with another key, is
    // caught here rather than by the CA.
    if (!verifyRequestSignature(request)) return fail(encoderError(kErrorSignatureInvalid));
    progress.advance(20);

    keys.login = std::move(held);
    return std::make_shared<const std::string>(request);
}

std::string createRequestFailureMessage(const ErrorCode& error) {
    const auto code = static_cast<std::uint32_t>(error.value);
    if (error == cryptoError(crypto_error::kFailure)) return std::string(kRandomGeneratorFailedMessage);
    if (error == cryptoError(crypto_error::kWrongPassword)) return "Задан неверный пароль ключевого носителя";
    if (error == pkcs11Error(kErrorKeyExportable))
        return "Не удалось создать запрос на сертификат: ключевой носитель создал закрытый ключ, который "
               "можно извлечь с носителя. Такой ключ не годится для квалифицированной подписи и удален; "
               "запрос не отправлен.";
    if (error.origin == ErrorOrigin::Encoder) {
        switch (code) {
            case kErrorContainerNameTooLong:
                return std::string(kContainerNameTooLongMessage);
            case kErrorInvalidDate:
                return "Не удалось создать запрос на сертификат: дата срока действия в данных заявки имеет "
                       "неверный "
                       "формат.";
            case kErrorPublicKeyValue:
                return "Не удалось создать запрос на сертификат: ключевой носитель вернул открытый ключ "
                       "неверной длины.";
            case kErrorSignatureInvalid:
                return "Не удалось создать запрос на сертификат: подпись запроса, созданная ключевым "
                       "носителем, не "
                       "прошла проверку.";
            default:
                break;
        }
    }
    char number[16];
    std::snprintf(number, sizeof number, "0x%08x", code);
    std::string message = formatMessage("Не удалось создать запрос на сертификат, ошибка %s", {number});
    // The token's own outcomes (wrong or locked PIN, token pulled out,
    // session lost) are worded as well as numbered.
    if (error.origin == ErrorOrigin::Pkcs11 && code != 0 && hasErrorText(code)) {
        message += ": ";
        message += errorText(code);
    }
    return message;
}

}  // namespace quorvex
