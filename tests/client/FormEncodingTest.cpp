/*
 * Tests form encoding of named fields, parsing of a host with an optional port, and the text shown
 * for each request system error code.
 */
#include <gtest/gtest.h>

#include "common/RequestSystemError.h"
#include "reqsys/Hosts.h"
#include "reqsys/HttpClient.h"

using namespace quorvex;

TEST(FormEncoding, PercentEncodesValuesByteByByteAndNeverNames) {
    FormFields f;
    addField(f, "marker", std::string("a &b=\xC3\xA4"));
    addField(f, "empty", std::string());
    addField(f, "absent", std::nullopt);
    addField(f, "safe", std::string("-._~AZaz09"));
    addField(f, "plus", std::string("+/ "));
    // Fields that are empty or absent are dropped, together with their names. A space becomes %20,
    // never +. Each high byte is encoded on its own, and -._~ and letters and digits pass through
    // unchanged.
    EXPECT_EQ(encodeForm(f), "marker=a%20%26b%3D%C3%A4&safe=-._~AZaz09&plus=%2B%2F%20");
    EXPECT_EQ(encodeForm({}), "");
    FormFields onlyEmpty;
    addField(onlyEmpty, "x", std::string());
    // A form made only of empty fields encodes to nothing, with no stray &.
    EXPECT_EQ(encodeForm(onlyEmpty), "");
}

TEST(HostAddress, ParsesHostAndPort) {
    struct Case {
        std::string text, host;
        int port;
    } cases[] = {
        {"req.example", "req.example", 443},
        {"127.0.0.1:8443", "127.0.0.1", 8443},
        {"[::1]:9000", "::1", 9000},
        {"::1", "::1", 443},
        {"host:0", "host", 0},
        {"host:99999", "host", 0},
    };
    for (const auto& c : cases) {
        const auto a = parseHostAddress(c.text);
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
}

TEST(RequestSystemError, TextsByCode) {
    EXPECT_EQ(requestSystemErrorText(RequestSystemError::BadXml), "Неверная структура данных XML");
    EXPECT_EQ(requestSystemErrorText(RequestSystemError::WrongMarker), "Неверный маркер доступа");
    EXPECT_EQ(requestSystemErrorText(RequestSystemError::ServerError), "Ошибка сервера");
    EXPECT_EQ(requestSystemErrorText(RequestSystemError::Ok), "");
    // A code of request-system origin that has no known text gives an empty string, the same as
    // Ok.
    EXPECT_EQ(requestSystemErrorText(ErrorCode{ErrorOrigin::RequestSystem, 13}), "");
}
