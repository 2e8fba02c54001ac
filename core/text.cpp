/*
 * Text helpers that work on bytes and ignore the locale: ASCII case, XML escaping and UTF-8
 * checking. They share no state. pictureText() repairs its input and returns displayable text,
 * while utf8SequenceLength() only measures one sequence and leaves the decision to its caller.
 */
#include "core/text.h"

namespace corvane::text {

// Bytes outside A-Z pass through unchanged, so multi-byte UTF-8 sequences stay intact.
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The word must be given in lower case, since only the text is folded. The position must not
// exceed text.size(), because the subtraction is unsigned.
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

std::string escapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A single pass over the input, so the ampersands it inserts are not escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string pictureText(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    const char* replacement = "\xEF\xBF\xBD";
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            // Tabs and line breaks become spaces too.
            out += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        // A stray continuation byte, or one from 0xF8 up, matches no pattern and leaves len at 0,
        // which fails the check below.
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= n;
        for (int j = 1; ok && j < len; ++j) {
            if ((s[i + static_cast<std::size_t>(j)] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + static_cast<std::size_t>(j)] & 0x3F);
        }
        if (ok) {
            // Refuses values written longer than needed: C0 80 decodes to 0 in two bytes.
            const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
            const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
            // The mask catches the last two code points of each plane, such as U+FFFF and U+1FFFE.
            const bool nonChar = cp > 0x10FFFF || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
            const bool c1 = cp >= 0x80 && cp <= 0x9F;  // C1 controls
            if (overlong || surrogate || nonChar) ok = false;
            else if (c1) {
                out += ' ';
                i += static_cast<std::size_t>(len);
                continue;
            }
        }
        if (!ok) {
            out += replacement;
            // Skips one byte only, so valid text right after a broken sequence survives: E2 82 41
            // gives two replacements and then "A".
            ++i;
            continue;
        }
        out.append(in.substr(i, static_cast<std::size_t>(len)));
        i += static_cast<std::size_t>(len);
    }
    return out;
}

// Needs p < end. Returns 0 for ASCII as well as for malformed input, so callers must handle ASCII
// themselves. The narrower second-byte ranges exclude overlong forms (E0, F0), surrogates (ED) and
// values above U+10FFFF (F4). Unlike pictureText(), it accepts noncharacters: EF BF BF gives 3.
std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char c = p[0];
    auto cont = [&](std::size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return (p + 1 < end && p[1] >= 0xA0 && p[1] <= 0xBF && cont(2)) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return (cont(1) && cont(2)) ? 3 : 0;
    if (c == 0xED) return (p + 1 < end && p[1] >= 0x80 && p[1] <= 0x9F && cont(2)) ? 3 : 0;
    if (c == 0xF0) return (p + 1 < end && p[1] >= 0x90 && p[1] <= 0xBF && cont(2) && cont(3)) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return (cont(1) && cont(2) && cont(3)) ? 4 : 0;
    if (c == 0xF4) return (p + 1 < end && p[1] >= 0x80 && p[1] <= 0x8F && cont(2) && cont(3)) ? 4 : 0;
    return 0;
}

}  // namespace corvane::text
