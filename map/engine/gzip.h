#pragma once
// Inflating gzip and zlib streams from outside (tiles, archive directories) with a cap on the
// inflated size, so a small hostile stream cannot exhaust memory.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::map::engine {

// Bytes of inflated output, 64 MiB: far above any real tile or directory, far below what would
// hurt (a caller with a smaller need passes its own cap).
constexpr std::size_t kMaxInflatedBytes = 64u << 20;

bool isGzip(std::string_view bytes);
// Inflates a gzip or zlib stream (detected from its header). Nothing, with `error` set, when the
// stream is damaged, cut short or would inflate past maxBytes.
std::optional<std::string> inflate(std::string_view compressed, std::string* error = nullptr,
                                   std::size_t maxBytes = kMaxInflatedBytes);
// gzip-compresses bytes (for the tiles and directories the engine writes itself, and for packs,
// which are written at level 6). `level` is zlib's: -1 its default, 0 to 9.
std::string gzip(std::string_view bytes, int level = -1);

}  // namespace corvane::map::engine
