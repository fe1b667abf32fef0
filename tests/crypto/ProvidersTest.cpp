/*
 * Checks how GOST-capable crypto providers are enumerated, classified and judged by version.
 * Enumerators built by entries() replace the platform listing: enumerateGostProviders asks them
 * for one ProviderEntry per index, and buildRecord supplies the optional build record. The
 * resulting ProviderList of cryptoProviderData records then goes to cryptoProviderVersionRefusal.
 * Those tests use single-record lists from cryptoPro() and the platform's real listing, which on
 * this build holds only the OpenSSL entry.
 */
#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include "crypto/CryptoProviders.h"
#include "crypto/CspVersionCheck.h"
#include "support/ScriptedInteraction.h"

namespace quorvex {
namespace {

// The build number is stored little-endian in the first four bytes, so 12000 (0x2EE0) becomes E0
// 2E 00 00. The 0xEE after it means a reader that takes more than four bytes gets a different
// build.
std::array<unsigned char, 20> buildRecord(std::uint32_t build) {
    std::array<unsigned char, 20> record{};
    for (int i = 0; i < 4; ++i) record[i] = static_cast<unsigned char>(build >> (8 * i));
    record[4] = 0xEE;  // the rest of the record is not read
    return record;
}

ProviderEnumerator entries(std::vector<ProviderEntry> list) {
    // Answers nullopt for any index past the list, which is where enumeration stops.
    return [list = std::move(list)](std::uint32_t index) -> std::optional<ProviderEntry> {
        if (index >= list.size()) return std::nullopt;
        return list[index];
    };
}

// Of the nine entries, types 1, 24 and 81 are left out and the other six keep their input order.
// The version word splits into a high-byte major and a low-byte minor, so 0x0500 is 5.0 and 0x0403
// is 4.3.
TEST(EnumerateGostProviders, ClassifiesTypesAndReadsVersionsInOrder) {
    ProviderList list;
    auto count = enumerateGostProviders(
        &list,
        entries({
            {1, "Microsoft Base Cryptographic Provider v1.0", 0x0100, std::nullopt},
            {80, "Crypto-Pro GOST R 34.10-2012 Cryptographic Service Provider", 0x0500, buildRecord(12000)},
            {24, "Microsoft Enhanced RSA and AES Cryptographic Provider", 0x0200, std::nullopt},
            {77, "Infotecs GOST 2012/512 Cryptographic Service Provider", 0x0401, std::nullopt},
            {75, "Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider", 0x0400, std::nullopt},
            {2, "Infotecs Cryptographic Service Provider", 0x0400, std::nullopt},
            {78, "Infotecs GOST 2012/1024", 0x0403, std::nullopt},
            {81, "Crypto-Pro GOST R 34.10-2012 Strong", std::nullopt, buildRecord(1)},
            {kOpenSslGostProviderType, "OpenSSL 3.0", 0x0300, buildRecord(19)},
        }));
    ASSERT_EQ(count, 6u);
    ASSERT_EQ(list.size(), 6u);
    struct Expected {
        std::uint32_t type;
        int major, minor;
        std::uint32_t build;
        int kind;
    };
    // Kinds 1 and 2 are the ones providerKindDisplayName names КриптоПро CSP and ViPNet CSP
    // further down.
    const Expected expected[] = {
        {80, 5, 0, 12000, 1},                      // build from the record's first word
        {77, 4, 2, 0, 2},                          // ViPNet 4.1 is recorded as 4.2
        {75, 4, 0, 0, 1},                          // record unreadable: build 0
        {2, 4, 0, 0, 2},                           // 4.0 as reported
        {78, 4, 3, 0, 2},                          // 4.3 as reported
        {kOpenSslGostProviderType, 3, 0, 19, 3}};  // the type that failed to open is left out
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i]->providerType, expected[i].type);
        EXPECT_EQ(list[i]->majorVersion, expected[i].major);
        EXPECT_EQ(list[i]->minorVersion, expected[i].minor);
        EXPECT_EQ(list[i]->build, expected[i].build);
        EXPECT_EQ(list[i]->kind, expected[i].kind);
    }
    EXPECT_EQ(list[0]->providerName, "Crypto-Pro GOST R 34.10-2012 Cryptographic Service Provider");
}

// No GOST type, an empty enumeration and a null list each give 0. The null list is tried with an
// entry that would otherwise count.
TEST(EnumerateGostProviders, NothingWithoutGostTypesOrWithoutAList) {
    ProviderList list;
    EXPECT_EQ(enumerateGostProviders(&list, entries({{1, "RSA", 0x0100, std::nullopt},
                                                     {24, "RSA AES", 0x0200, std::nullopt},
                                                     {3, "DSS", 0x0100, std::nullopt}})),
              0u);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(enumerateGostProviders(&list, entries({})), 0u);
    EXPECT_EQ(enumerateGostProviders(nullptr, entries({{80, "CryptoPro", 0x0500, std::nullopt}})), 0u);
}

// The count is what this call added, not the list size: one existing record plus one new one gives
// count 1 and size 2.
TEST(EnumerateGostProviders, AppendsToAnExistingList) {
    ProviderList list;
    list.push_back(std::make_shared<cryptoProviderData>());
    EXPECT_EQ(enumerateGostProviders(&list, entries({{80, "CryptoPro", 0x0500, std::nullopt}})), 1u);
    EXPECT_EQ(list.size(), 2u);
}

// With no enumerator the platform listing is used. Here it holds only the OpenSSL entry, whose
// version comes from the linked library's major, minor and patch numbers.
TEST(EnumerateGostProviders, ThisPlatformListsOpenSslWithTheGostEngine) {
    ProviderList list;
    ASSERT_EQ(enumerateGostProviders(&list), 1u);
    const auto& openssl = *list.front();
    EXPECT_EQ(openssl.kind, kProviderOpenSslGost);
    EXPECT_EQ(openssl.providerType, kOpenSslGostProviderType);
    EXPECT_EQ(openssl.majorVersion, static_cast<int>(OPENSSL_version_major()));
    EXPECT_EQ(openssl.minorVersion, static_cast<int>(OPENSSL_version_minor()));
    EXPECT_EQ(openssl.build, OPENSSL_version_patch());
    EXPECT_NE(openssl.providerName.find("GOST"), std::string::npos) << openssl.providerName;
    EXPECT_EQ(providerKindDisplayName(openssl.kind), "OpenSSL ГОСТ");
    EXPECT_EQ(providerKindDisplayName(1), "КриптоПро CSP");
    EXPECT_EQ(providerKindDisplayName(2), "ViPNet CSP");
}

ProviderList cryptoPro(int major, int minor, std::uint32_t build) {
    auto record = std::make_shared<cryptoProviderData>();
    record->providerType = 80;
    record->majorVersion = major;
    record->minorVersion = minor;
    record->build = build;
    record->kind = kProviderCryptoPro;
    return {record};
}

constexpr OsVersionNumbers kWindows7{6, 1};
constexpr OsVersionNumbers kWindows81{6, 3};
constexpr OsVersionNumbers kWindows10{10, 0};

// Acceptance is a set of releases, not a minimum. 3.6 needs build 7777; 3.0, 3.7 and 6.0 are
// refused outright; 3.8 passes at any build. On Windows 10, 3.9 needs build 8323 and 4.0 needs
// 9606. An unknown OS skips only the system check. Builds print as four digits, so 12 shows as
// 3.6.0012.
TEST(CryptoProviderVersionCheck, JudgesTheVersionAndTheSystem) {
    const std::string unsupported =
        "Обнаружена неподдерживаемая версия КриптоПро CSP %s.\nМинимальная требуемая версия: 3.6.7777 "
        "(3.6R4).";
    const std::string incompatible =
        "Установленная версия криптопровайдера (КриптоПро CSP %s) несовместима с операционной системой %s.";
    struct Case {
        int major, minor;
        std::uint32_t build;
        std::optional<OsVersionNumbers> os;
        std::string message;  // "" when accepted
    };
    const Case cases[] = {
        {3, 6, 7777, kWindows7, ""},
        {3, 6, 7777, std::nullopt, ""},
        {3, 6, 7777, kWindows81, formatMessage(incompatible, {"3.6.7777", "Windows 8.1"})},
        {3, 6, 7777, kWindows10, formatMessage(incompatible, {"3.6.7777", "Windows 10"})},
        {3, 6, 6497, kWindows7, formatMessage(unsupported, {"3.6.6497"})},
        {3, 6, 6497, std::nullopt, formatMessage(unsupported, {"3.6.6497"})},
        {3, 6, 12, kWindows7, formatMessage(unsupported, {"3.6.0012"})},
        {3, 9, 8322, kWindows10, formatMessage(incompatible, {"3.9.8322", "Windows 10"})},
        {3, 9, 8323, kWindows10, ""},
        {3, 9, 8322, kWindows81, ""},
        {4, 0, 9605, kWindows10, formatMessage(incompatible, {"4.0.9605", "Windows 10"})},
        {4, 0, 9606, kWindows10, ""},
        {4, 0, 9605, kWindows7, ""},
        {4, 1, 9605, kWindows10, ""},
        {3, 8, 0, kWindows7, ""},
        {3, 8, 0, kWindows81, ""},
        {3, 8, 0, kWindows10, ""},
        {5, 0, 11455, kWindows10, ""},
        {3, 0, 3293, kWindows7, formatMessage(unsupported, {"3.0.3293"})},
        {3, 7, 0, kWindows7, formatMessage(unsupported, {"3.7.0000"})},
        {6, 0, 1, kWindows10, formatMessage(unsupported, {"6.0.0001"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.build));
        const auto refusal = cryptoProviderVersionRefusal(cryptoPro(c.major, c.minor, c.build), c.os);
        EXPECT_EQ(refusal.value_or(""), c.message);
    }
}

// An old CryptoPro record placed after a ViPNet one draws no refusal, so only a list that starts
// with CryptoPro is judged. The OpenSSL-only list passes even with no OS known.
TEST(CryptoProviderVersionCheck, OnlyAFirstCryptoProProviderIsJudged) {
    EXPECT_FALSE(cryptoProviderVersionRefusal({}, kWindows10));

    auto vipnet = std::make_shared<cryptoProviderData>();
    vipnet->providerType = 77;
    vipnet->majorVersion = 3;
    vipnet->kind = kProviderViPNet;
    ProviderList list{vipnet};
    auto old = cryptoPro(3, 0, 1);
    list.insert(list.end(), old.begin(), old.end());
    EXPECT_FALSE(cryptoProviderVersionRefusal(list, kWindows10));

    ProviderList openssl;
    enumerateGostProviders(&openssl);
    EXPECT_FALSE(cryptoProviderVersionRefusal(openssl, std::nullopt));
}

}  // namespace
}  // namespace quorvex
