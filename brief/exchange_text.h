#pragma once
// Text rules shared by the exchange writers and readers: what may stand in an XML file we write,
// how coordinates are written and read, how outside bytes become text, and the checks every XML
// text from outside passes before a parser sees it. Standard C++ only.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::exchange {

// Every failure of an export or an import: one sentence for the planner.
class ExchangeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- writing --------------------------------------------------------------------------------

// Text kept to what XML 1.0 allows: control characters other than tab, line feed and carriage
// return dropped, as are U+FFFE, U+FFFF and bytes that are not UTF-8 (a lone surrogate among them).
std::string xmlChars(std::string_view text);
// Element text: xmlChars, then & < > " ' escaped.
std::string xmlText(std::string_view text);
// Attribute value: as xmlText, and tab, line feed and carriage return as character references
// so that a reader's attribute normalisation keeps them.
std::string xmlAttr(std::string_view text);
// The first n characters (code points) of UTF-8 text, never cutting inside one.
std::string cutChars(std::string_view text, std::size_t n);

// A coordinate with up to `decimals` decimals, trailing zeros and a trailing point removed,
// never in exponent form ("-0" as "0").
std::string coordText(double value, int decimals = 7);

// ---- reading --------------------------------------------------------------------------------

// A decimal number: optional sign, digits with an optional fraction (or a fraction alone), and an
// optional decimal exponent. "inf", "nan", hexadecimal and anything with a tail are refused.
std::optional<double> parseDecimal(std::string_view text);

// Outside bytes as UTF-8: UTF-16 little- or big-endian after its byte-order mark, else UTF-8 (a
// byte-order mark dropped). Fails with "The overlay is not valid XML." for bytes that do not
// decode, and for a NUL character (which no XML text may hold).
std::string decodeText(std::string_view bytes);

// Levels of element nesting in an overlay's XML: real layers nest fewer than ten (folders in
// folders); the cap keeps the readers' recursion far from the end of the stack.
inline constexpr std::size_t kMaxXmlDepth = 256;
// Refuses document type and entity declarations and style-sheet instructions ("Embedded XML
// declarations are unsupported."), and nesting deeper than kMaxXmlDepth ("The overlay is not valid
// XML."), before any parser sees the text. Comments, CDATA and quoted attribute values are skipped
// as a parser would, so a declaration cannot hide in them nor a harmless one be refused.
void checkXmlText(std::string_view text);

// A zip entry name that stays inside its archive's folder: relative, no "..", no back slash,
// no drive letter, no NUL.
bool isSafeEntryName(std::string_view name);

}  // namespace corvane::exchange

namespace corvane::exchange {
// A file name from a board title: lower case, every run of other characters than a–z and 0–9 as
// one "-", no "-" at either end; "board" when nothing is left.
std::string safeFileTitle(std::string_view title);
}  // namespace corvane::exchange
