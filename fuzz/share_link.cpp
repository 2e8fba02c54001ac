// Share links as pasted or handed over: any text, compressed or plain payloads.
#include "board/board_link.h"
#include "board/share_link.h"
#include "board/zlib_codec.h"
#include "fuzz_support.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    // The input is tried twice, first as pasted text that must contain a link, then whole as a
    // fragment, so decoding runs on every input.
    if (auto fragment = board::findPastedFragment(input)) (void)board::decodeBoardFragment(*fragment, &board::zlibCodec());
    (void)board::decodeBoardFragment(input, &board::zlibCodec());
    if (auto bytes = board::base64UrlDecode(input)) {
        const std::string again = board::base64UrlEncode(*bytes);
        // Bytes are compared, not text, because different base64url spellings can decode to the
        // same bytes.
        fuzz::check(board::base64UrlDecode(again) == bytes, "base64url round trip");
    }
    return 0;
}
