// Fuzzes the reader of personal-store key files: PEM PKCS #8, plain or
// encrypted (PBES2), and traditional keys. Input: a password line, then the
// file's text; the password is typed at every prompt.
#include <cstdint>
#include <string>

#include "crypto/Certificate.h"
#include "crypto/CryptoErrors.h"
#include "ui/Interaction.h"

namespace {

class TypesPassword : public quorvex::Interaction {
public:
    explicit TypesPassword(std::string password) : password_(std::move(password)) {}
    quorvex::Answer message(quorvex::MessageKind, std::string_view, std::string_view) override {
        return quorvex::Answer::Ok;
    }
    std::optional<std::string> askPin(std::string_view, std::string_view) override { return std::nullopt; }
    std::optional<std::string> askSmsCode(const std::function<bool()>&) override { return std::nullopt; }
    std::optional<std::string> askPassword(std::string_view) override { return password_; }

private:
    std::string password_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto newline = text.find('\n');
    const std::string password = newline == std::string::npos ? std::string() : text.substr(0, newline);
    const std::string pem = newline == std::string::npos ? text : text.substr(newline + 1);
    TypesPassword ui(password);
    (void)quorvex::isEncryptedPrivateKeyPem(pem);
    (void)quorvex::loadPrivateKeyPem(pem, &ui, "Пароль");
    (void)quorvex::loadPrivateKeyPem(pem, nullptr, "Пароль");
    return 0;
}
