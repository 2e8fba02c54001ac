#pragma once
// The change stamp of a file's bytes: "{length in lower-case hex}-{FNV-1a 32-bit hash, 8 hex digits}".
// The shell answers it after every write and the board UI computes it over what it read; both sides
// use this one function so that they agree byte for byte.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::board {

// Standard FNV-1a, 32 bits: offset basis 2166136261, prime 16777619, arithmetic modulo 2^32.
std::uint32_t fnv1a32(std::string_view bytes) noexcept;

// "abc" gives "3-1a47e90b", no bytes give "0-811c9dc5".
std::string changeStamp(std::string_view bytes);

}  // namespace corvane::board
