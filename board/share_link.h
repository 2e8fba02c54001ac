#pragma once
// Share links: a whole board carried in the address fragment, as "#board=" followed by a marker
// and URL-safe base64 without "=" fill. Marker "z": the compact JSON, raw-deflated; marker "j":
// the JSON as it is. Readers accept both; the writer uses "z" when it can compress.
//
// This part is standard C++ only; the compression comes in through DeflateCodec, so a build
// without zlib still reads and writes "j" links.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::board {

// Characters, address included. A link longer than this is not offered, and is refused when
// opened: mail programs and chat tools cut or refuse links far shorter than a megabyte, and a
// hundred thousand holds any board a link is meant for.
inline constexpr std::size_t kMaxLinkLength = 100000;
// Bytes. The inflated JSON of a link is cut off beyond this; a stream that would inflate further is
// refused (a small payload may expand a thousandfold, and must not exhaust memory). A link at the
// length limit holds at most 75,000 compressed bytes; real boards compress far less than 400:1.
inline constexpr std::size_t kMaxInflatedBytes = 32u * 1024u * 1024u;

inline constexpr std::string_view kLinkTooLarge =
    "This board is too large for a reliable link. Export a board file or Darv Pack.";
inline constexpr std::string_view kLinkHoldsNoBoard = "That link does not hold a board";
inline constexpr std::string_view kCopyThisTitle = "Copy this";
inline constexpr std::string_view kTextToCopyLabel = "Text to copy";

// Raw deflate (RFC 1951, no zlib or gzip wrapper).
class DeflateCodec {
public:
    virtual ~DeflateCodec() = default;
    virtual std::optional<std::string> deflateRaw(std::string_view bytes) const = 0;
    // Nothing for a corrupt or truncated stream, data after its end, or more than maxBytes out.
    virtual std::optional<std::string> inflateRaw(std::string_view bytes, std::size_t maxBytes) const = 0;
};

// RFC 4648 section 5 alphabet, no "=" fill.
std::string base64UrlEncode(std::string_view bytes);
// Accepts the text without its fill; nothing for characters outside the alphabet (the fill
// included) or an impossible length.
std::optional<std::string> base64UrlDecode(std::string_view text);

struct FragmentParts {
    char marker = 'z';         // 'z' or 'j'
    std::string_view payload;  // the base64url text
};
// The whole text must be an optional "#", "board=", the marker, then one or more base64url
// characters.
std::optional<FragmentParts> matchBoardFragment(std::string_view text);

// In pasted text: the trimmed text must end with "board=", a marker and a payload, preceded by
// the start of the text, a "#" or white space. Gives that "board=…" ending.
std::optional<std::string_view> findPastedFragment(std::string_view text);

// The payload ("z…" or "j…") for the JSON text; "j" when there is no codec.
std::string encodeFragmentText(std::string_view json, const DeflateCodec* codec);
// The JSON text a fragment holds, or nothing (a "z" fragment without a codec gives nothing).
std::optional<std::string> decodeFragmentText(std::string_view fragment, const DeflateCodec* codec,
                                              std::size_t maxBytes = kMaxInflatedBytes);

// The address without any fragment, "#board=" and the payload.
std::string linkFromPayload(std::string_view address, std::string_view payload);
bool linkFits(std::string_view link) noexcept;
// "Link copied · 3.4 KB, the board travels inside it" for a link of 3,500 characters.
std::string linkCopiedNotice(std::size_t linkLength);
// "Opened {title} from a link".
std::string openedFromLinkNotice(std::string_view title);

}  // namespace corvane::board
