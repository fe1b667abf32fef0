#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "forms/SignedStructures.h"

namespace quorvex {

// A PKCS #10 certificate request read from its text: PEM, bare Base64 or DER.
class X509Request {
public:
    explicit X509Request(std::string_view text);

    // Whether the request information was read.
    bool valid() const { return static_cast<bool>(request_); }
    explicit operator bool() const { return valid(); }

    // The request form document (windows-1251), or nothing without a request.
    std::optional<std::string> requestFormXml() const;

    const std::string& der() const { return der_; }

private:
    RequestStructurePtr request_;
    std::string der_;
};

}  // namespace quorvex
