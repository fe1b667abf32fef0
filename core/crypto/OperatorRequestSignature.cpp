#include "crypto/OperatorRequestSignature.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <climits>
#include <string>

#include "common/Base64.h"
#include "common/OpenSslPtr.h"
#include "crypto/Certificate.h"
#include "crypto/CertificateAlgorithm.h"
#include "crypto/CryptoErrors.h"
#include "crypto/GostEngine.h"

namespace quorvex {

namespace {

// DER of the CMS ContentInfo; nothing when it cannot be encoded.
std::optional<std::string> encodeCms(CMS_ContentInfo* cms) {
    return derOf<CMS_ContentInfo>(cms, i2d_CMS_ContentInfo);
}

// OpenSSL writes the signer's digest algorithm with NULL parameters whatever
// the digest says; the CryptoAPI form has none, as in the digest set.
void dropDigestParameters(X509_ALGOR* algorithm) {
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    if (object) X509_ALGOR_set0(algorithm, OBJ_dup(object), V_ASN1_UNDEF, nullptr);
}

}  // namespace

Result<std::string> signRequestAsOperator(const Certificate* certificate, const unsigned char* bytes,
                                          std::size_t length, Interaction* ui) {
    if (!certificate || !bytes || length == 0 || length > INT_MAX)
        return cryptoError(crypto_error::kMissingArgument);
    auto digestOid = cmsDigestOidFor(certificateAlgorithm(certificate));
    if (!digestOid) return cryptoError(crypto_error::kBadAlgorithm);
    gostEngine();
    // The digest algorithm goes without parameters, as a CryptoAPI provider writes it.
    const EVP_MD* digest = gostDigestWithoutParameters(OBJ_txt2nid(std::string(*digestOid).c_str()));
    if (!digest) {
        ERR_clear_error();
        return cryptoError(crypto_error::kBadAlgorithm);
    }
    auto key = certificate->privateKey(ui);
    if (!key) return key.error();

    const auto failed = [] {
        ERR_clear_error();
        return cryptoError(crypto_error::kFailure);
    };
    constexpr unsigned kFlags = CMS_BINARY | CMS_NOCERTS | CMS_NOATTR | CMS_NOSMIMECAP;
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, kFlags | CMS_PARTIAL));
    if (!cms) return failed();
    CMS_SignerInfo* signer = CMS_add1_signer(cms.get(), certificate->x509(), *key, digest, kFlags);
    if (!signer) return failed();

    X509_ALGOR* digestAlgorithm = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digestAlgorithm, nullptr);
    if (digestAlgorithm) dropDigestParameters(digestAlgorithm);

    BioPtr content = memoryBio(bytes, length);
    if (!content || CMS_final(cms.get(), content.get(), nullptr, kFlags) != 1) return failed();
    auto der = encodeCms(cms.get());
    if (!der) return failed();
    return base64Encode(*der);
}

}  // namespace quorvex
