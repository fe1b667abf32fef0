#include "crypto/OperatorCertificateFilter.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include "crypto/Certificate.h"
#include "crypto/CertificateAlgorithm.h"

namespace quorvex {

namespace {

// How many listed usages are client authentication or secure e-mail; nothing
// when the certificate has no extended key usage or it lists none.
std::optional<int> operatorUsageCount(X509* x509) {
    ExtendedKeyUsagePtr usages(
        static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x509, NID_ext_key_usage, nullptr, nullptr)));
    ERR_clear_error();
    if (!usages || sk_ASN1_OBJECT_num(usages.get()) <= 0) return std::nullopt;
    int count = 0;
    for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()); ++i) {
        int nid = OBJ_obj2nid(sk_ASN1_OBJECT_value(usages.get(), i));
        if (nid == NID_client_auth || nid == NID_email_protect) ++count;
    }
    return count;
}

}  // namespace

bool isOperatorCertificateCandidate(const Certificate* certificate) {
    if (!certificate) return false;
    auto count = operatorUsageCount(certificate->x509());
    if (!count || *count != 2) return false;
    GostAlgorithm algorithm = certificateAlgorithm(certificate);
    if (algorithm != kGost2012_256 && algorithm != kGost2012_512) return false;
    return certificate->keyProviderInfo().has_value();
}

}  // namespace quorvex
