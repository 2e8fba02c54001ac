/*
 * Decides what text may cross the XML boundary in each direction. On the way out, text is filtered
 * to permitted characters and then escaped, with attribute values also turning tabs and line feeds
 * into references. On the way in, bytes must be decoded to UTF-8 before the tag scan runs, because
 * that scan looks for single-byte marks and would miss them in UTF-16. Numbers, archive entry
 * names and file names have small checks of their own. No state is kept between calls; a refusal
 * is an ExchangeError, an empty optional or false.
 */
#include "brief/exchange_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/geo.h"
#include "core/text.h"

namespace corvane::exchange {

namespace {

const char* const kNotXml = "The overlay is not valid XML.";
const char* const kDeclarations = "Embedded XML declarations are unsupported.";

// The length of the UTF-8 character at p (ASCII included), or 0 when none starts there.
std::size_t sequenceLength(const unsigned char* p, const unsigned char* end) {
    return *p < 0x80 ? 1 : text::utf8SequenceLength(p, end);
}

// The length must come from sequenceLength and not be 0, as the bytes are not checked again here.
// The lead byte loses its length bits, then each later byte adds six: E2 82 AC gives 2, then 0x82,
// then 0x20AC.
std::uint32_t decodeAt(const unsigned char* p, std::size_t len) {
    if (len == 1) return p[0];
    std::uint32_t c = p[0] & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (p[i] & 0x3F);
    return c;
}

// Surrogate halves are not tested for here; decodeText joins or refuses them before it calls.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Filtering comes first, so the references added below are not themselves filtered. The reserved
// eighth is a starting size and the string grows past it if needed.
std::string escaped(std::string_view text, bool attribute) {
    const std::string clean = xmlChars(text);
    std::string out;
    out.reserve(clean.size() + clean.size() / 8);
    for (char c : clean) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t': out += attribute ? "&#9;" : "\t"; break;
            case '\n': out += attribute ? "&#10;" : "\n"; break;
            case '\r': out += attribute ? "&#13;" : "&#13;"; break;  // a raw CR would read back as LF
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string xmlChars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const std::size_t len = sequenceLength(p, end);
        if (len == 0) {  // not UTF-8 (a lone surrogate among it): dropped
            // Stepping a single byte lets a good character right after a broken lead byte survive.
            ++p;
            continue;
        }
        const std::uint32_t c = decodeAt(p, len);
        // U+007F needs its own test because it lies above the 0x20 floor.
        const bool allowed = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c != 0x7F && c != 0xFFFE && c != 0xFFFF);
        if (allowed) out.append(reinterpret_cast<const char*>(p), len);
        p += len;
    }
    return out;
}

std::string xmlText(std::string_view text) { return escaped(text, false); }
std::string xmlAttr(std::string_view text) { return escaped(text, true); }

// Text with n characters or fewer comes back whole. With n = 2, "aéb" stops after three bytes,
// since é takes two.
std::string cutChars(std::string_view text, std::size_t n) {
    std::size_t i = 0, count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (i < text.size() && count < n) {
        std::size_t len = sequenceLength(p + i, end);
        if (len == 0) len = 1;  // a stray byte counts as one; xmlChars drops it later
        i += len;
        ++count;
    }
    return std::string(text.substr(0, i));
}

std::string coordText(double value, int decimals) {
    std::string s = geo::toFixed(geo::roundTo(value, decimals), decimals);
    // The test for a point protects whole numbers: with decimals 0, "100" would otherwise shrink
    // to "1". With a point, "12.5000000" becomes "12.5" and "12.0000000" becomes "12".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // A tiny negative value can round to "-0.0000000", which the trimming above leaves as "-0".
    if (s == "-0") s = "0";
    return s;
}

std::optional<double> parseDecimal(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "", "-" and
    // "." are refused.
    if (digits == 0) return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exp;
        if (exp == 0) return std::nullopt;
    }
    if (i != n || n > 64) return std::nullopt;
    // strtod reads the checked text in the "C" form; the grammar above leaves it nothing else.
    const std::string copy(text);
    char* stop = nullptr;
    const double v = std::strtod(copy.c_str(), &stop);
    // Good grammar can still overflow: "1e999" reaches strtod, comes back infinite and is refused
    // here. The stop test refuses a number that was read only in part.
    if (stop != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string decodeText(std::string_view bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string out;
    const bool le = bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE;
    const bool be = bytes.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF;
    if (le || be) {
        if (bytes.size() % 2 != 0) throw ExchangeError(kNotXml);
        out.reserve(bytes.size());
        auto unit = [&](std::size_t i) -> std::uint32_t { return le ? (b[i] | (b[i + 1] << 8)) : ((b[i] << 8) | b[i + 1]); };
        for (std::size_t i = 2; i < bytes.size(); i += 2) {
            std::uint32_t c = unit(i);
            if (c >= 0xD800 && c <= 0xDBFF) {
                // The low half occupies bytes i + 2 and i + 3, so both must exist before it is
                // read.
                if (i + 3 >= bytes.size()) throw ExchangeError(kNotXml);
                const std::uint32_t low = unit(i + 2);
                if (low < 0xDC00 || low > 0xDFFF) throw ExchangeError(kNotXml);
                // Each half carries ten bits above the 0x10000 base: D83D DE00 gives 0x10000 +
                // 0xF400 + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                throw ExchangeError(kNotXml);
            }
            if (c == 0) throw ExchangeError(kNotXml);
            appendUtf8(out, c);
        }
        return out;
    }
    // UTF-8 input is checked in place and returned byte for byte, less its mark; empty input gives
    // an empty string.
    std::size_t start = 0;
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) start = 3;
    const auto* end = b + bytes.size();
    for (const auto* p = b + start; p < end;) {
        if (*p == 0) throw ExchangeError(kNotXml);
        const std::size_t len = sequenceLength(p, end);
        if (len == 0) throw ExchangeError(kNotXml);
        p += len;
    }
    return std::string(bytes.substr(start));
}

void checkXmlText(std::string_view text) {
    // Depth is a plain count of open elements. Tag names are not compared here, so passing this
    // check does not mean the text is well formed.
    std::size_t depth = 0;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) break;
        i = lt + 1;
        if (i >= n) throw ExchangeError(kNotXml);
        // Comments and CDATA also begin with an exclamation mark, so they must be matched before
        // the general declaration branch or they would be refused as declarations.
        if (text.compare(i, 3, "!--") == 0) {
            const std::size_t e = text.find("-->", i + 3);
            if (e == std::string_view::npos) throw ExchangeError(kNotXml);
            i = e + 3;
        } else if (text.compare(i, 8, "![CDATA[") == 0) {
            const std::size_t e = text.find("]]>", i + 8);
            if (e == std::string_view::npos) throw ExchangeError(kNotXml);
            i = e + 3;
        } else if (text[i] == '!') {
            // <!DOCTYPE, <!ENTITY, <!ELEMENT, <!ATTLIST …: no declaration of any kind is read.
            throw ExchangeError(kDeclarations);
        } else if (text[i] == '?') {
            if (text::startsWithNoCase(text, i + 1, "xml-stylesheet")) throw ExchangeError(kDeclarations);
            const std::size_t e = text.find("?>", i + 1);
            if (e == std::string_view::npos) throw ExchangeError(kNotXml);
            i = e + 2;
        } else {
            const bool closing = text[i] == '/';
            // The end of the tag, skipping quoted attribute values.
            char quote = 0;
            std::size_t j = i;
            for (; j < n; ++j) {
                const char c = text[j];
                // A quote is closed by its own kind alone, so a > or an apostrophe inside a
                // double-quoted value does not end the tag early.
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (j >= n) throw ExchangeError(kNotXml);
            const bool empty = !closing && j > i && text[j - 1] == '/';
            if (closing) {
                // The count is unsigned; without the guard an extra closing tag would wrap it to a
                // huge value.
                if (depth > 0) --depth;
            } else if (!empty) {
                // Level 256 passes and level 257 throws. A self-closing element adds no level
                // because it has nothing inside it.
                if (++depth > kMaxXmlDepth) throw ExchangeError(kNotXml);
            }
            i = j + 1;
        }
    }
}

bool isSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::size_t start = 0;
    // Whole components are compared, so "a/../b" is refused while "a..b/c" passes.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        if (name.substr(start, slash - start) == "..") return false;
        start = slash + 1;
    }
    return true;
}

}  // namespace corvane::exchange

namespace corvane::exchange {
// A dash is held back until another kept character arrives, which is why none appears at either
// end: "Op. 3 (North)" becomes "op-3-north". Bytes outside ASCII count as separators.
std::string safeFileTitle(std::string_view title) {
    std::string out;
    bool dash = false;
    for (char c : title) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (dash && !out.empty()) out += '-';
            dash = false;
            out += c;
        } else {
            dash = true;
        }
    }
    return out.empty() ? "board" : out;
}
}  // namespace corvane::exchange
