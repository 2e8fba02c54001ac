#pragma once
// Small text helpers shared by the core: ASCII case mapping (board texts are compared the way the
// program's own identifiers and key names are, without a locale) and UTF-8 sequence checks.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::text {

// ASCII character classes, without a locale (the C functions depend on it and take int).
constexpr bool isAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool isAsciiUpper(char c) noexcept { return c >= 'A' && c <= 'Z'; }
constexpr bool isAsciiLower(char c) noexcept { return c >= 'a' && c <= 'z'; }
constexpr bool isAsciiLetter(char c) noexcept { return isAsciiUpper(c) || isAsciiLower(c); }
// Space, tab, line feed, carriage return, form feed and vertical tab, as C's isspace in the "C" locale.
constexpr bool isAsciiSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// `s` without ASCII white space (isAsciiSpace) at either end.
constexpr std::string_view trimmedAscii(std::string_view s) noexcept {
    while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);

// Whether `word` (lower-case ASCII) stands at `at` in `text`, ignoring ASCII case.
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word);

// XML character references for & < > " ' (texts inside pictures and attribute values).
std::string escapeXml(std::string_view text);

// Text made fit for a picture (SVG or XML): control characters (line breaks included) become
// spaces, invalid UTF-8 and non-characters (U+FFFE, U+FFFF …) become U+FFFD, so no name can make
// a picture unreadable. Escaping is separate (escapeXml).
std::string pictureText(std::string_view text);

// Length of the well-formed UTF-8 sequence at p (surrogates and overlong forms refused), or 0.
std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) noexcept;

}  // namespace corvane::text
