#pragma once
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <optional>
#include <string>

#include "common/FreeWith.h"

namespace quorvex {

// Owning handles for the OpenSSL objects the core creates; each frees its
// object with the matching OpenSSL call.
template <typename T, auto FreeFunction>
using OpenSslPtr = FreedBy<T, FreeFunction>;

using X509Ptr = OpenSslPtr<X509, X509_free>;
using EvpPkeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using EvpPkeyCtxPtr = OpenSslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using EvpMdCtxPtr = OpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using BioPtr = OpenSslPtr<BIO, BIO_free_all>;
using CmsPtr = OpenSslPtr<CMS_ContentInfo, CMS_ContentInfo_free>;
using X509ReqPtr = OpenSslPtr<X509_REQ, X509_REQ_free>;
using X509NamePtr = OpenSslPtr<X509_NAME, X509_NAME_free>;
using X509ExtensionPtr = OpenSslPtr<X509_EXTENSION, X509_EXTENSION_free>;
using Asn1ObjectPtr = OpenSslPtr<ASN1_OBJECT, ASN1_OBJECT_free>;
using ExtendedKeyUsagePtr = OpenSslPtr<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>;
using X509SigPtr = OpenSslPtr<X509_SIG, X509_SIG_free>;
using X509StorePtr = OpenSslPtr<X509_STORE, X509_STORE_free>;

// Bytes OpenSSL allocated for the caller (DER, UTF-8 text, PEM parts).
// OPENSSL_free is a macro, not a function: wrap it.
inline void freeOpenSslBytes(void* bytes) {
    OPENSSL_free(bytes);
}
template <typename T>
using OpenSslBytesPtr = FreedBy<T, freeOpenSslBytes>;

// The DER encoding by one of OpenSSL's i2d_ functions; nothing when it fails.
template <typename T>
std::optional<std::string> derOf(const T* object, int (*encode)(const T*, unsigned char**)) {
    unsigned char* der = nullptr;
    const int length = encode(object, &der);
    if (length <= 0) return std::nullopt;
    OpenSslBytesPtr<unsigned char> owner(der);
    return std::string(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
}

// An ASN.1 string's text in UTF-8; nothing when OpenSSL cannot convert it.
inline std::optional<std::string> utf8Of(const ASN1_STRING* text) {
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, text);
    if (length < 0) return std::nullopt;
    OpenSslBytesPtr<unsigned char> owner(utf8);
    return std::string(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
}

// A read-only memory BIO over bytes that outlive it.
inline BioPtr memoryBio(const void* data, std::size_t size) {
    return BioPtr(BIO_new_mem_buf(data, static_cast<int>(size)));
}

}  // namespace quorvex
