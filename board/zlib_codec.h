#pragma once
// Raw deflate through zlib, for share links.

#include "board/share_link.h"

namespace corvane::board {

class ZlibCodec final : public DeflateCodec {
public:
    std::optional<std::string> deflateRaw(std::string_view bytes) const override;
    std::optional<std::string> inflateRaw(std::string_view bytes, std::size_t maxBytes) const override;
};

// The codec of this build.
const DeflateCodec& zlibCodec();

}  // namespace corvane::board
