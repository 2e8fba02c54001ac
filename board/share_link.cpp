/*
 * Turns a board's JSON into the text carried after "#" in a link and back, and finds that text in
 * something pasted. Writing goes through optional compression, then base64, then the address.
 * Reading tests prefix, marker and alphabet before decoding, and caps the size of what comes out.
 * The functions share no state, but the fragment views they return point into the caller's text,
 * which must outlive them.
 */
#include "board/share_link.h"
#include "core/text.h"

#include <cmath>

#include "core/number_text.h"

namespace corvane::board {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The inverse of kAlphabet: the two must change together, or links stop decoding to what was
// encoded.
int sextet(char c) noexcept {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}


constexpr std::string_view kPrefix = "board=";

// Math.round: halves go towards positive infinity.
double jsRound(double x) {
    // Comparing the fraction avoids adding 0.5 first, a sum that can itself round up:
    // 0.49999999999999994 + 0.5 is 1 in doubles, yet the result here is 0.
    const double f = std::floor(x);
    return x - f >= 0.5 ? f + 1 : f;
}

}  // namespace

std::string base64UrlEncode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // char may be signed, and a byte such as 0xFF would then spread ones over the bits of its
        // neighbours; hence the casts.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // One byte is 8 bits and fills two characters with four zero bits below: 0x41 gives 16 and
        // 16, "QQ".
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (rest == 2) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    if (text.size() % 4 == 1) return std::nullopt;  // no byte count gives this length
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        const int s = sextet(c);
        if (s < 0) return std::nullopt;
        // Bits pushed out at the top of acc were already written, and unsigned overflow is
        // defined. Over four characters the bits left waiting run 6, 4, 2, 0; what remains at the
        // end is fill and is dropped.
        acc = (acc << 6) | static_cast<unsigned>(s);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

std::optional<FragmentParts> matchBoardFragment(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    text.remove_prefix(kPrefix.size());
    if (text.size() < 2 || (text.front() != 'z' && text.front() != 'j')) return std::nullopt;
    const FragmentParts parts{text.front(), text.substr(1)};
    for (char c : parts.payload) {
        if (sextet(c) < 0) return std::nullopt;
    }
    return parts;
}

std::optional<std::string_view> findPastedFragment(std::string_view text) {
    while (!text.empty() && text::isAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && text::isAsciiSpace(text.back())) text.remove_suffix(1);
    // The payload runs back from the end over the alphabet. "board=" ends with "=", which is
    // outside it, so the walk stops right after it: the marker stands first in what was walked.
    std::size_t m = text.size();
    while (m > 0 && sextet(text[m - 1]) >= 0) --m;
    // m is now the marker's index: 6 for "board=zQQ", whose size is 9. The size test comes first
    // because m equals text.size() when nothing was walked.
    if (m + 1 >= text.size() || (text[m] != 'z' && text[m] != 'j')) return std::nullopt;
    if (m < kPrefix.size() || text.substr(m - kPrefix.size(), kPrefix.size()) != kPrefix) return std::nullopt;
    const std::size_t at = m - kPrefix.size();
    // Keeps "dashboard=zQQ" out: at is 4 there and an "h" stands before it.
    if (at == 0 || text[at - 1] == '#' || text::isAsciiSpace(text[at - 1])) return text.substr(at);
    return std::nullopt;
}

std::string encodeFragmentText(std::string_view json, const DeflateCodec* codec) {
    if (codec) {
        // A failed compression falls through to "j", so there is still a payload.
        if (auto packed = codec->deflateRaw(json)) return "z" + base64UrlEncode(*packed);
    }
    return "j" + base64UrlEncode(json);
}

std::optional<std::string> decodeFragmentText(std::string_view fragment, const DeflateCodec* codec, std::size_t maxBytes) {
    const auto parts = matchBoardFragment(fragment);
    if (!parts) return std::nullopt;
    auto bytes = base64UrlDecode(parts->payload);
    if (!bytes) return std::nullopt;
    if (parts->marker == 'j') {
        // inflateRaw applies the cap while it expands; plain JSON has to be measured here.
        if (bytes->size() > maxBytes) return std::nullopt;
        return bytes;
    }
    if (!codec) return std::nullopt;
    return codec->inflateRaw(*bytes, maxBytes);
}

std::string linkFromPayload(std::string_view address, std::string_view payload) {
    const std::size_t hash = address.find('#');
    std::string link(address.substr(0, hash));
    link += "#board=";
    link += payload;
    return link;
}

bool linkFits(std::string_view link) noexcept { return link.size() <= kMaxLinkLength; }

std::string linkCopiedNotice(std::size_t linkLength) {
    const double kb = jsRound(static_cast<double>(linkLength) / 1024.0 * 10.0) / 10.0;
    return "Link copied \u00b7 " + json::numberText(kb) + " KB, the board travels inside it";
}

std::string openedFromLinkNotice(std::string_view title) {
    std::string s = "Opened ";
    s += title;
    s += " from a link";
    return s;
}

}  // namespace corvane::board
