/*
 * Checks that errorText gives each PKCS#11 return value in its table a fixed Russian message.
 * Every other value gets the same unknown-error text, whether it is a standard code the table
 * omits, a vendor code or a platform code.
 */
#include <gtest/gtest.h>

#include "token/TokenErrors.h"

namespace quorvex {
namespace {

TEST(TokenErrors, TextsOfTheTableAndUnknownOtherwise) {
    // Each pair holds a code and its expected text. The last code keeps 0xA0 in its low 32 bits,
    // like the PIN entry, yet must still read as unknown.
    const std::pair<CK_RV, const char*> cases[] = {
        {0x000, "функция выполнена успешно"},
        {0x0A0, "неверный PIN-код"},
        {0x0A4, "указанный PIN-код заблокирован и не может быть использован"},
        {0x200, "запрос на подпись отклонен пользователем"},
        {0x054, "вызванная функция не поддерживается библиотекой Cryptoki."},
        {0x031, "памяти токена недостаточно для данной операции"},
        {0x191,
         "библиотека Cryptoki уже была инициализирована вызовом C_Initialize() и не была закрыта "
         "соответствующим "
         "вызовом C_Finalize()"},
        // Standard values the table leaves out, vendor and platform codes.
        {0x0A3, "неизвестная ошибка"},
        {0x0B5, "неизвестная ошибка"},
        {0x013, "неизвестная ошибка"},
        {0x80000001, "неизвестная ошибка"},
        {0xD4321008, "неизвестная ошибка"},
        {0x100000000A0UL, "неизвестная ошибка"},
    };
    // On failure the code is printed in hex, so the failing row can be found.
    for (const auto& [code, text] : cases) EXPECT_EQ(errorText(code), text) << std::hex << code;
}

}  // namespace
}  // namespace quorvex
