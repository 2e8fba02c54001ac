/*
 * Builds a short text stamp from a byte string's length and 32-bit hash, so that contents can be
 * compared without keeping them.
 */
#include "core/change_stamp.h"

namespace corvane::board {

std::uint32_t fnv1a32(std::string_view bytes) noexcept {
    std::uint32_t hash = 2166136261u;
    // Read as unsigned: a negative char would set the hash's upper bits too.
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 16777619u;  // unsigned arithmetic wraps modulo 2^32
    }
    return hash;
}

std::string changeStamp(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The length in hex without leading zeros ("0" for none).
    std::uint64_t length = bytes.size();
    // Sixteen hex digits hold any 64-bit length; they are produced lowest first and copied out
    // backwards.
    char lengthDigits[16];
    int n = 0;
    do {
        lengthDigits[n++] = kDigits[length & 0xf];
        length >>= 4;
    } while (length != 0);
    out.reserve(n + 9);
    while (n > 0) out.push_back(lengthDigits[--n]);
    out.push_back('-');
    const std::uint32_t hash = fnv1a32(bytes);
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kDigits[(hash >> shift) & 0xf]);
    return out;
}

}  // namespace corvane::board
