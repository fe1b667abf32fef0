#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/NameAttributes.h"
#include "forms/SignedStructures.h"

namespace quorvex {

// A certificate read from its text: PEM, bare Base64 or DER.
class X509Certificate {
public:
    explicit X509Certificate(std::string_view text);

    // Whether a certificate was read.
    bool valid() const { return static_cast<bool>(certificate_); }
    explicit operator bool() const { return valid(); }

    // The certificate form document (windows-1251), or nothing without a certificate.
    std::optional<std::string> certificateFormXml() const;

    // The subject's attributes in the Name's order; empty without a certificate.
    std::vector<NameAttribute> subjectAttributes() const;

    const std::string& der() const { return der_; }

private:
    CertificateStructurePtr certificate_;
    std::string der_;
};

}  // namespace quorvex
