#pragma once
#include <string>
#include <vector>

namespace quorvex {

class Certificate;

// One line of the certificate viewer: the field's name and its value as text.
struct CertificateViewField {
    std::string name;
    std::string value;
};

// The certificate's fields in the order a certificate viewer lists them, with
// the display texts of the printed forms: version, serial number, signature
// algorithm, issuer, validity, subject, public key, every extension, thumbprint.
std::vector<CertificateViewField> certificateViewFields(const Certificate& certificate);

}  // namespace quorvex
