/*
 * Removes a key pair this run generated on a token, after checking that the container holds
 * exactly that pair. It opens a session on the pair's slot and logs in only when no user is logged
 * in yet. It then counts and compares the objects under the container before destroying any of
 * them.
 */
#include "token/GeneratedKeys.h"

#include "token/TokenObjectErrors.h"
#include "token/TokenObjects.h"
#include "token/TokenOperations.h"

namespace quorvex {
namespace {

// Either user state counts, read-only or read-write. A failed C_GetSessionInfo counts as not
// logged in.
bool userLoggedIn(PKCSConnector& connector, CK_SESSION_HANDLE session) {
    CK_SESSION_INFO info{};
    return connector.call(&CK_FUNCTION_LIST::C_GetSessionInfo, session, &info) == CKR_OK &&
           (info.state == CKS_RW_USER_FUNCTIONS || info.state == CKS_RO_USER_FUNCTIONS);
}

// The public key's value, or nothing when it cannot be read.
std::optional<std::string> pointOf(PKCSConnector& connector, CK_SESSION_HANDLE session,
                                   CK_OBJECT_HANDLE key) {
    // The first call, with no buffer, asks only for the length; a length above 4096 counts as
    // unreadable. The second call then fills a string of that size.
    CK_ATTRIBUTE a{CKA_VALUE, nullptr, 0};
    if (connector.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, key, &a, CK_ULONG{1}) != CKR_OK ||
        a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > 4096)
        return std::nullopt;
    std::string value(a.ulValueLen, '\0');
    a.pValue = value.data();
    if (connector.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, key, &a, CK_ULONG{1}) != CKR_OK)
        return std::nullopt;
    value.resize(std::min<std::size_t>(a.ulValueLen, value.size()));
    return value;
}

}  // namespace

Status destroyGeneratedKeyPair(Interaction& ui, PKCSConnector& connector, const GeneratedKeyPair& keys,
                               std::string_view pinPrompt) {
    if (keys.container.empty()) return pkcs11Error(CKR_ARGUMENTS_BAD);
    TokenSession session(connector, keys.slot);
    if (!session.isOpen()) return session.opened();
    if (!userLoggedIn(connector, session.handle())) {
        if (Status status = session.login(ui, pinPrompt); !status) return status;
    }
    const CK_SESSION_HANDLE h = session.handle();

    auto privateKeys = findObjects(connector, h, CKO_PRIVATE_KEY, keys.container);
    if (!privateKeys) return privateKeys.error();
    auto publicKeys = findObjects(connector, h, CKO_PUBLIC_KEY, keys.container);
    if (!publicKeys) return publicKeys.error();
    auto certificates = findObjects(connector, h, CKO_CERTIFICATE, keys.container);
    if (!certificates) return certificates.error();
    // When neither key is found this counts as success, so removing the same pair twice is
    // harmless.
    if (privateKeys->empty() && publicKeys->empty()) return {};  // gone already
    // Anything but exactly our pair is not ours to remove.
    if (privateKeys->size() > 1 || publicKeys->size() > 1 || !certificates->empty())
        return pkcs11Error(kErrorKeysNotOurs);
    // With no recorded point the value check is skipped, and the pair is matched by its container
    // alone.
    if (!publicKeys->empty() && !keys.publicPoint.empty() &&
        pointOf(connector, h, publicKeys->front()) != keys.publicPoint)
        return pkcs11Error(kErrorKeysNotOurs);

    // The private key first: a public key left behind alone is harmless.
    for (const auto* objects : {&*privateKeys, &*publicKeys}) {
        for (CK_OBJECT_HANDLE object : *objects) {
            // The first failing destroy stops the loop; a private key already removed stays
            // removed.
            if (CK_RV rv = connector.call(&CK_FUNCTION_LIST::C_DestroyObject, h, object))
                return pkcs11Error(rv);
        }
    }
    return {};
}

}  // namespace quorvex
