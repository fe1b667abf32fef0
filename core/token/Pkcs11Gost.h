/*
 * Holds the numeric GOST key types and mechanisms and the DER parameter-set identifiers that the
 * token code passes to PKCS #11 calls and compares with token attributes. The vendor values are
 * made by OR-ing a small offset into one shared base, and static_asserts pin the results. The
 * identifiers are fixed-size byte arrays, so they can be compared byte for byte with attribute
 * values. Everything here is constexpr, so the header holds no state and needs no call order.
 */
#pragma once
// PKCS #11 with the GOST extensions the token libraries speak. The standard
// header has the GOST R 34.10-2001 names; the GOST R 34.10-2012 ones are
// vendor-defined values agreed by TC26 and used by every Russian token maker.
#include <p11-kit/pkcs11.h>

#include <array>
#include <cstdint>

namespace quorvex::pkcs11 {

// Base for every value below that is not in the standard header; OR-ing in an offset keeps the
// vendor-defined bit set.
inline constexpr CK_ULONG kVendorTc26 = CKK_VENDOR_DEFINED | 0x54321000UL;  // 0xD4321000

// Key types.
inline constexpr CK_KEY_TYPE CKK_GOSTR3410_256 = CKK_GOSTR3410;
// Key types and mechanisms are separate PKCS #11 numbering spaces, so this offset may overlap a
// mechanism offset without conflict.
inline constexpr CK_KEY_TYPE CKK_GOSTR3410_512 = kVendorTc26 | 0x003;

// Mechanisms.
inline constexpr CK_MECHANISM_TYPE CKM_GOSTR3410_512_KEY_PAIR_GEN = kVendorTc26 | 0x005;
// For example, 0xD4321000 | 0x009 gives 0xD4321009, the value the asserts below require.
inline constexpr CK_MECHANISM_TYPE CKM_GOSTR3410_512 = kVendorTc26 | 0x006;
inline constexpr CK_MECHANISM_TYPE CKM_GOSTR3410_12_DERIVE = kVendorTc26 | 0x007;
inline constexpr CK_MECHANISM_TYPE CKM_GOSTR3410_WITH_GOSTR3411_12_256 = kVendorTc26 | 0x008;
inline constexpr CK_MECHANISM_TYPE CKM_GOSTR3410_WITH_GOSTR3411_12_512 = kVendorTc26 | 0x009;
// Digest-only mechanisms. The WITH_ ones above hash and sign in one C_Sign call over the whole
// data.
inline constexpr CK_MECHANISM_TYPE CKM_GOSTR3411_12_256 = kVendorTc26 | 0x012;
inline constexpr CK_MECHANISM_TYPE CKM_GOSTR3411_12_512 = kVendorTc26 | 0x013;

// These checks fail the build if the base or an offset changes the values that the token libraries
// are sent.
static_assert(CKM_GOSTR3410_512_KEY_PAIR_GEN == 0xD4321005UL);
static_assert(CKM_GOSTR3410_WITH_GOSTR3411_12_256 == 0xD4321008UL);
static_assert(CKM_GOSTR3410_WITH_GOSTR3411_12_512 == 0xD4321009UL);

// DER-encoded object identifiers (tag and length included), as token
// attributes carry them.
template <std::size_t N>
using Oid = std::array<unsigned char, N>;

// GOST R 34.10 parameter sets.
inline constexpr Oid<9> kCryptoProA = {0x06, 0x07, 0x2A, 0x85, 0x03,
                                       0x02, 0x02, 0x23, 0x01};  // 1.2.643.2.2.35.1
// The second byte is the content length, so N is always that length plus two: 0x07 gives 9 here,
// and 0x09 gives 11 below.
inline constexpr Oid<9> kCryptoProB = {0x06, 0x07, 0x2A, 0x85, 0x03,
                                       0x02, 0x02, 0x23, 0x02};  // 1.2.643.2.2.35.2
inline constexpr Oid<9> kCryptoProC = {0x06, 0x07, 0x2A, 0x85, 0x03,
                                       0x02, 0x02, 0x23, 0x03};  // 1.2.643.2.2.35.3
inline constexpr Oid<9> kCryptoProXchA = {0x06, 0x07, 0x2A, 0x85, 0x03,
                                          0x02, 0x02, 0x24, 0x00};  // 1.2.643.2.2.36.0
inline constexpr Oid<9> kCryptoProXchB = {0x06, 0x07, 0x2A, 0x85, 0x03,
                                          0x02, 0x02, 0x24, 0x01};  // 1.2.643.2.2.36.1
inline constexpr Oid<11> kTc26_256A = {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x01};
inline constexpr Oid<11> kTc26_256B = {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x02};
inline constexpr Oid<11> kTc26_256C = {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x03};
inline constexpr Oid<11> kTc26_256D = {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x04};
inline constexpr Oid<11> kTc26_512A = {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x01};
inline constexpr Oid<11> kTc26_512B = {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x02};
inline constexpr Oid<11> kTc26_512C = {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x03};

// Hash parameter sets.
inline constexpr Oid<9> kGostR3411_94CryptoPro = {0x06, 0x07, 0x2A, 0x85, 0x03,
                                                  0x02, 0x02, 0x1E, 0x01};  // 1.2.643.2.2.30.1
// Each length is its own type, so code that compares an attribute must handle Oid<9>, Oid<10> and
// Oid<11> separately.
inline constexpr Oid<10> kStreebog256 = {0x06, 0x08, 0x2A, 0x85, 0x03,
                                         0x07, 0x01, 0x01, 0x02, 0x02};  // 1.2.643.7.1.1.2.2
inline constexpr Oid<10> kStreebog512 = {0x06, 0x08, 0x2A, 0x85, 0x03,
                                         0x07, 0x01, 0x01, 0x02, 0x03};  // 1.2.643.7.1.1.2.3

}  // namespace quorvex::pkcs11
