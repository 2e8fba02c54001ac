/*
 * Reads JSON text into immutable values by recursive descent, moving one cursor over bytes it
 * borrows. `parse` builds a parser for one text and calls `run`, which reads a single value and
 * insists that only whitespace follows it. parseValue picks a reader from the first byte, and the
 * list and object readers call it again for what they hold. A reader that fails stores the reason
 * through `fail` and returns false, which its callers pass straight up. Unfinished elements and
 * members wait on two stacks shared by the nesting levels, so a parser serves one run only.
 */
#include "core/text.h"
#include "core/json_parse.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>
#include <unordered_map>

#include "core/number_text.h"

namespace corvane::json {

namespace {

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Lone surrogates from \u escapes are kept in the generalised (WTF-8) form so that the
        // writer can give back the very escape it read.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}


class Parser {
public:
    // Keeps pointers into the text and a reference to the options, so both must outlive the
    // parser. The bytes are read as unsigned because tests such as `>= 0x80` would fail where char
    // is signed.
    Parser(std::string_view text, const ParseOptions& options)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), begin_(p_), end_(p_ + text.size()), options_(options) {}

    std::optional<Value> run(ParseError* error) {
        // Only p_ skips the mark; begin_ stays put, so error offsets still count these three
        // bytes.
        if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;
        Value v;
        skipSpace();
        if (parseValue(v, 0)) {
            skipSpace();
            if (p_ == end_) return v;
            fail(ParseError::Kind::Syntax, "Unexpected text after the JSON value");
        }
        // Reached only on failure. After a success the caller's error is untouched, so test the
        // returned optional and not the error.
        if (error) *error = error_;
        return std::nullopt;
    }

private:
    const unsigned char* p_;
    const unsigned char* begin_;
    const unsigned char* end_;
    const ParseOptions& options_;
    ParseError error_;
    bool failed_ = false;
    // Both stacks hold finished values whose container is still open. A failed read leaves its
    // entries behind, which does no harm as the parser is then dropped.
    std::vector<Value> values_;    // elements of the lists being read, innermost last
    std::vector<Member> members_;  // members of the objects being read, innermost last

    // Takes the offset from p_ as it stands at the call, so a reader that has moved on must set p_
    // back first if the error should point at an earlier byte. The first failure is kept, and the
    // constant false lets readers write `return fail(...)`.
    bool fail(ParseError::Kind kind, const char* message) {
        if (!failed_) {
            failed_ = true;
            error_.kind = kind;
            error_.offset = static_cast<std::size_t>(p_ - begin_);
            error_.message = message;
        }
        return false;
    }

    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // The length test comes first so that memcmp cannot read past the end. What follows the word
    // is not examined: in "nullx" the word is accepted and the caller then refuses the x.
    bool literal(const char* word, std::size_t len) {
        if (static_cast<std::size_t>(end_ - p_) < len || std::memcmp(p_, word, len) != 0)
            return fail(ParseError::Kind::Syntax, "Unexpected token");
        p_ += len;
        return true;
    }

    // `depth` is the number of lists and objects open around this value; a bracket adds one and
    // scalars ignore it. With maxDepth 2, `[[1]]` is read, while `[[[1]]]` fails as TooDeep at
    // offset 2.
    bool parseValue(Value& out, int depth) {
        if (p_ == end_) return fail(ParseError::Kind::Syntax, "Unexpected end of JSON input");
        switch (*p_) {
            case '{': return parseObject(out, depth + 1);
            case '[': return parseArray(out, depth + 1);
            case '"': {
                std::string s;
                if (!parseString(s)) return false;
                out = Value(std::move(s));
                return true;
            }
            case 't':
                if (!literal("true", 4)) return false;
                out = Value(true);
                return true;
            case 'f':
                if (!literal("false", 5)) return false;
                out = Value(false);
                return true;
            case 'n':
                if (!literal("null", 4)) return false;
                out = Value();
                return true;
            // Any other byte ends up here, so the bracket after the comma in `[1,]` is reported as
            // an unexpected token by parseNumber.
            default: return parseNumber(out);
        }
    }

    bool parseNumber(Value& out) {
        if (fastNumber(out)) return true;
        // The slow path gathers every byte that could belong to a number, in whatever order, and
        // leaves the judgement to readNumber. "1e5" takes this path because fastNumber gives up at
        // the exponent.
        const unsigned char* start = p_;
        while (p_ < end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '-' || *p_ == '+' || *p_ == '.' || *p_ == 'e' || *p_ == 'E'))
            ++p_;
        if (p_ == start) return fail(ParseError::Kind::Syntax, "Unexpected token");
        double d = 0;
        if (!readNumber(std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start)), d)) {
            // Moves back so that the error points at the number's first character.
            p_ = start;
            return fail(ParseError::Kind::Syntax, "Invalid number");
        }
        out = Value(d);
        return true;
    }

    // The common short number (at most 15 significant digits, a small power of ten, no
    // exponent) read exactly: a whole number below 2^53 divided by an exact power of ten is
    // the correctly rounded double. Anything else is left to the full reader; p_ is unchanged
    // then.
    bool fastNumber(Value& out) {
        // 1e22 is the largest power of ten that a double holds exactly; a longer table would break
        // the single-rounding argument above.
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const unsigned char* q = p_;
        const bool negative = q < end_ && *q == '-';
        if (negative) ++q;
        // A lone "-" or a number starting with a point has no digit here and goes to the full
        // reader.
        if (q == end_ || *q < '0' || *q > '9') return false;
        std::uint64_t m = 0;
        int digits = 0;
        // A leading zero ends the whole part, so "012" reads as 0 and leaves "12" for the caller
        // to refuse.
        if (*q == '0') {
            ++q;
        } else {
            while (q < end_ && *q >= '0' && *q <= '9') {
                m = m * 10 + static_cast<std::uint64_t>(*q - '0');
                ++digits;
                ++q;
            }
        }
        // The point is dropped from m and remembered as a count: "12.34" gives m = 1234 and
        // fraction = 2, hence 1234 / 100.
        int fraction = 0;
        if (q < end_ && *q == '.') {
            ++q;
            const unsigned char* f = q;
            while (q < end_ && *q >= '0' && *q <= '9') {
                m = m * 10 + static_cast<std::uint64_t>(*q - '0');
                ++q;
            }
            fraction = static_cast<int>(q - f);
            if (fraction == 0) return false;
            digits += fraction;
        }
        if (q < end_ && (*q == 'e' || *q == 'E')) return false;
        // Leading zeros of a fraction ("0.000123") are not significant but were counted.
        if (digits > 15 && m >= (1ULL << 53)) return false;
        // Nineteen digits always fit in 64 bits, but twenty may wrap: "18446744073709551617"
        // leaves m = 1, which only the digit count exposes. As `digits` includes the fraction,
        // this limit also keeps the table index in range.
        if (digits > 19 || m > (1ULL << 53) || fraction > 22) return false;
        double d = static_cast<double>(m);
        if (fraction) d /= kPow10[fraction];
        // The sign is applied to the double, not to the integer, so "-0" keeps its negative zero.
        out = Value(negative ? -d : d);
        p_ = q;
        return true;
    }

    // Expects p_ just after the "u". It moves p_ only when all four digits are good, so an error
    // points at the first of them.
    bool hex4(std::uint32_t& cp) {
        if (end_ - p_ < 4) return fail(ParseError::Kind::Syntax, "Bad Unicode escape");
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = p_[i];
            cp <<= 4;
            if (c >= '0' && c <= '9') cp |= c - '0';
            else if (c >= 'a' && c <= 'f') cp |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') cp |= c - 'A' + 10;
            else return fail(ParseError::Kind::Syntax, "Bad Unicode escape");
        }
        p_ += 4;
        return true;
    }

    // Expects p_ on the opening quote and leaves it after the closing one. Text is appended to
    // `out`, which both callers pass in empty.
    bool parseString(std::string& out) {
        ++p_;  // opening quote
        for (;;) {
            // Plain ASCII is copied a run at a time; the scan stops at the first byte that needs a
            // decision.
            const unsigned char* run = p_;
            while (p_ < end_ && *p_ != '"' && *p_ != '\\' && *p_ >= 0x20 && *p_ < 0x80) ++p_;
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
            if (p_ == end_) return fail(ParseError::Kind::Syntax, "Unterminated string in JSON");
            const unsigned char c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return fail(ParseError::Kind::Syntax, "Bad control character in string");
            if (c >= 0x80) {
                const std::size_t len = text::utf8SequenceLength(p_, end_);
                if (len == 0) {
                    if (options_.rejectInvalidUtf8) return fail(ParseError::Kind::InvalidUtf8, "The text is not UTF-8");
                    out += "\xEF\xBF\xBD";
                    // Steps over one byte only, so several bad bytes in a row give as many
                    // replacement characters.
                    ++p_;
                } else {
                    out.append(reinterpret_cast<const char*>(p_), len);
                    p_ += len;
                }
                continue;
            }
            // Backslash escape.
            ++p_;
            if (p_ == end_) return fail(ParseError::Kind::Syntax, "Unterminated string in JSON");
            switch (*p_++) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    // Six bytes are needed for a whole second escape. With fewer left, the high
                    // surrogate stands alone and the next turn of the loop reports the cut-off
                    // escape.
                    if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                        const unsigned char* save = p_;
                        p_ += 2;
                        std::uint32_t lo = 0;
                        if (!hex4(lo)) return false;
                        if (lo >= 0xDC00 && lo <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        } else {
                            p_ = save;  // a lone high surrogate; the next escape stands alone
                        }
                    }
                    appendUtf8(out, cp);
                    break;
                }
                // Steps back onto the character after the backslash, so that the offset names it.
                default: --p_; return fail(ParseError::Kind::Syntax, "Bad escaped character");
            }
        }
    }

    bool parseArray(Value& out, int depth) {
        if (depth > options_.maxDepth) return fail(ParseError::Kind::TooDeep, "The JSON is nested too deeply");
        ++p_;
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            out = Value(Array{});
            return true;
        }
        // Elements gather on one stack shared by every level, so each list is allocated once,
        // at its final size.
        const std::size_t base = values_.size();
        for (;;) {
            skipSpace();
            Value v;
            if (!parseValue(v, depth)) return false;
            values_.push_back(std::move(v));
            skipSpace();
            if (p_ == end_) return fail(ParseError::Kind::Syntax, "Unexpected end of JSON input");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                break;
            }
            return fail(ParseError::Kind::Syntax, "Expected ',' or ']' after array element");
        }
        Array items(std::make_move_iterator(values_.begin() + static_cast<std::ptrdiff_t>(base)),
                    std::make_move_iterator(values_.end()));
        // Drops the moved-from entries, so the enclosing list again finds its own elements at the
        // end of the stack.
        values_.resize(base);
        out = Value(std::move(items));
        return true;
    }

    bool parseObject(Value& out, int depth) {
        if (depth > options_.maxDepth) return fail(ParseError::Kind::TooDeep, "The JSON is nested too deeply");
        ++p_;
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            out = Value(Object{});
            return true;
        }
        // Members gather on a shared stack (see parseArray). Duplicate keys keep the first
        // position and the last value, as in JavaScript. Large objects get an index so that a
        // hostile file cannot make this quadratic.
        const std::size_t base = members_.size();
        // Maps a key to its position counted from `base`. It stays empty, and costs no look-ups,
        // until a 17th distinct key arrives.
        std::unordered_map<std::string, std::size_t> index;
        for (;;) {
            skipSpace();
            if (p_ == end_ || *p_ != '"') return fail(ParseError::Kind::Syntax, "Expected a property name in JSON");
            std::string key;
            if (!parseString(key)) return false;
            skipSpace();
            if (p_ == end_ || *p_ != ':') return fail(ParseError::Kind::Syntax, "Expected ':' after property name in JSON");
            ++p_;
            skipSpace();
            Value v;
            if (!parseValue(v, depth)) return false;
            // Counted after the value is read, when nested objects have already taken their
            // members off the stack.
            const std::size_t count = members_.size() - base;
            std::size_t found = count;
            if (count <= 16) {
                for (std::size_t i = 0; i < count; ++i)
                    if (members_[base + i].key == key) {
                        found = i;
                        break;
                    }
                // The 17th distinct key triggers this: positions 0 to 15 are indexed here, the new
                // key is added below as 16, and later keys use the map. A repeated key at this
                // count leaves the map unbuilt.
                if (count == 16 && found == count) {
                    for (std::size_t i = 0; i < count; ++i) index.emplace(members_[base + i].key, i);
                }
            } else {
                auto it = index.find(key);
                if (it != index.end()) found = it->second;
            }
            if (found < count) {
                members_[base + found].value = std::move(v);
            } else {
                // Must come before the push, which moves the key away.
                if (!index.empty()) index.emplace(key, count);
                members_.push_back(Member{std::move(key), std::move(v)});
            }
            skipSpace();
            if (p_ == end_) return fail(ParseError::Kind::Syntax, "Unexpected end of JSON input");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                break;
            }
            return fail(ParseError::Kind::Syntax, "Expected ',' or '}' after property value");
        }
        Object members(std::make_move_iterator(members_.begin() + static_cast<std::ptrdiff_t>(base)),
                       std::make_move_iterator(members_.end()));
        members_.resize(base);
        out = Value(std::move(members));
        return true;
    }
};

}  // namespace

// Empty or blank text is a failure, not a null value.
std::optional<Value> parse(std::string_view text, ParseError* error, const ParseOptions& options) {
    Parser parser(text, options);
    return parser.run(error);
}

}  // namespace corvane::json
