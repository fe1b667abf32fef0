/*
 * Fills a string with count bytes from OpenSSL's RAND_bytes, refusing counts above INT_MAX, and
 * returns an empty string for zero without calling the generator.
 */
#include "crypto/RandomBytes.h"

#include <openssl/rand.h>

#include <climits>

namespace quorvex {

std::optional<std::string> randomBytes(std::size_t count) {
    if (count > INT_MAX) return std::nullopt;
    std::string out(count, '\0');
    if (count == 0) return out;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        return std::nullopt;
    return out;
}

}  // namespace quorvex
