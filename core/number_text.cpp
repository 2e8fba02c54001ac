#include "core/number_text.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <charconv>
#endif

namespace corvane::json {

#ifdef __EMSCRIPTEN__
// The em++ C++ library has no floating-point to_chars; JavaScript itself writes the number.
EM_JS(int, corvaneNumberText, (double value, char* buffer, int size), {
    var s = String(value);
    return stringToUTF8(s, buffer, size);
});
#endif

void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }
#ifdef __EMSCRIPTEN__
    char buf[64];
    corvaneNumberText(value, buf, sizeof buf);
    out += buf;
#else
    // Shortest round-trip digits in scientific form, then laid out by ECMAScript's rules.
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[24];
    int k = 0;
    const char* e = p;
    while (e < end && *e != 'e') {
        if (*e != '.') digits[k++] = *e;
        ++e;
    }
    int exp10 = 0;  // value = d.ddd x 10^exp10
    {
        const char* x = e + 1;
        const bool neg = x < end && *x == '-';
        if (x < end && (*x == '-' || *x == '+')) ++x;
        std::from_chars(x, end, exp10);
        if (neg) exp10 = -exp10;
    }
    int n = exp10 + 1;  // ECMAScript's n: value = digits x 10^(n-k)
    if (k <= n && n <= 21) {
        out.append(digits, static_cast<std::size_t>(k));
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits + n, static_cast<std::size_t>(k - n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out.append(digits, static_cast<std::size_t>(k));
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(k - 1));
        }
        out += 'e';
        const int x = n - 1;
        out += x < 0 ? '-' : '+';
        char eb[8];
        auto er = std::to_chars(eb, eb + sizeof eb, x < 0 ? -x : x);
        out.append(eb, er.ptr);
    }
#endif
}

std::string numberText(double value) {
    std::string s;
    appendNumber(s, value);
    return s;
}

bool readNumber(std::string_view text, double& out) {
    // JSON grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto digit = [&](std::size_t j) { return j < n && text[j] >= '0' && text[j] <= '9'; };
    if (i < n && text[i] == '-') ++i;
    if (!digit(i)) return false;
    if (text[i] == '0') {
        ++i;
    } else {
        while (digit(i)) ++i;
    }
    if (i < n && text[i] == '.') {
        ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    if (i != n) return false;
#ifdef __EMSCRIPTEN__
    // The em++ C library always runs in the "C" locale, so strtod reads '.' as the point.
    char stack[128];
    std::string heap;
    char* s = stack;
    if (n < sizeof stack) {
        std::memcpy(stack, text.data(), n);
        stack[n] = 0;
    } else {
        heap.assign(text);
        s = heap.data();
    }
    out = std::strtod(s, nullptr);
#else
    // from_chars ignores the locale (Qt sets LC_NUMERIC from the environment).
    auto res = std::from_chars(text.data(), text.data() + n, out);
    if (res.ec == std::errc::result_out_of_range) {
        // Too small reads as 0, as JSON.parse reads it; too large would be Infinity, which no file
        // may hold. Decide which by the decimal magnitude of the text.
        long magnitude = 0;
        std::size_t j = text[0] == '-' ? 1 : 0;
        long intDigits = 0;
        while (j < n && text[j] >= '0' && text[j] <= '9') ++intDigits, ++j;
        if (intDigits == 1 && text[j - 1] == '0') {
            long zeros = 0;
            if (j < n && text[j] == '.') {
                ++j;
                while (j < n && text[j] == '0') ++zeros, ++j;
            }
            magnitude = -zeros - 1;
        } else {
            magnitude = intDigits - 1;
        }
        const std::size_t epos = text.find_first_of("eE");
        if (epos != std::string_view::npos) {
            // strtol saturates a huge exponent at LONG_MAX or LONG_MIN; any exponent past a million
            // decides the result alone, so clamp it before adding (the sum must not overflow).
            const long exponent =
                std::clamp(std::strtol(std::string(text.substr(epos + 1)).c_str(), nullptr, 10), -1000000L, 1000000L);
            magnitude += exponent;
        }
        if (magnitude > 0) return false;
        out = text[0] == '-' ? -0.0 : 0.0;
        return true;
    }
    if (res.ec != std::errc()) return false;
#endif
    return std::isfinite(out);
}

}  // namespace corvane::json
