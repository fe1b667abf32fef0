#pragma once
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
    X509_REQ* get() const { return request_.get(); }

private:
    struct Free {
        void operator()(X509_REQ* r) const { X509_REQ_free(r); }
    };
    std::unique_ptr<X509_REQ, Free> request_;
    std::string der_;
};

}  // namespace quorvex
