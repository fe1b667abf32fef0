#pragma once
#include <cstdint>
#include <utility>
#include <variant>

namespace quorvex {

// Where a failure code comes from; each origin has its own numbering and its
// own texts, so a code means nothing without it.
enum class ErrorOrigin {
    Pkcs11,         // a CK_RV of the token library, or the token layer's own (TokenObjectErrors.h)
    Encoder,        // the request encoder's own codes (EncodeErrors.h)
    Crypto,         // the crypto layer's codes (CryptoErrors.h) and OpenSSL's
    RequestSystem,  // RequestSystemError (RequestSystemError.h)
    System,         // errno and the like
    Http,           // an HTTP status other than the one awaited; -1 when none came
};

// A failure: its origin and the number that origin gave it. The number is the
// one shown to the user, unchanged.
struct ErrorCode {
    ErrorOrigin origin;
    std::int64_t value;

    friend bool operator==(const ErrorCode&, const ErrorCode&) = default;
};

inline ErrorCode pkcs11Error(unsigned long rv) {
    return {ErrorOrigin::Pkcs11, static_cast<std::int64_t>(rv)};
}
inline ErrorCode encoderError(std::uint32_t code) {
    return {ErrorOrigin::Encoder, code};
}
inline ErrorCode cryptoError(std::uint32_t code) {
    return {ErrorOrigin::Crypto, code};
}
inline ErrorCode systemError(int code) {
    return {ErrorOrigin::System, code};
}
inline ErrorCode httpError(int status) {
    return {ErrorOrigin::Http, status};
}

// The value of an operation that can fail, or its failure. Dropping one is a
// compiler warning (an error in CI), so no failure goes unnoticed.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(ErrorCode error) : state_(std::in_place_index<1>, error) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const ErrorCode& error() const { return std::get<1>(state_); }

private:
    std::variant<T, ErrorCode> state_;
};

// An operation with nothing to return but its success.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(ErrorCode error) : error_(error), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const ErrorCode& error() const { return error_; }

private:
    ErrorCode error_{ErrorOrigin::System, 0};
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace quorvex
