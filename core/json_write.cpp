/*
 * Turns a value back into JSON text, appended to a string. `write` limits the indent and starts
 * writeValue, which calls itself for elements and members and sends strings and keys through
 * appendQuoted. That function mirrors the parser's string reader: surrogates kept as bytes become
 * escapes again, and bytes that are not UTF-8 are replaced.
 */
#include "core/text.h"
#include "core/json_write.h"

#include "core/number_text.h"

namespace corvane::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscape(std::string& out, unsigned code) {
    out += "\\u";
    out += kHex[(code >> 12) & 0xF];
    out += kHex[(code >> 8) & 0xF];
    out += kHex[(code >> 4) & 0xF];
    out += kHex[code & 0xF];
}


// Called only for a non-zero indent; compact output has no line breaks.
void newline(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

// Recursion follows the value's nesting, which maxDepth bounds for parsed values. The switch has
// no default, so a type added without a case here would write nothing.
void writeValue(std::string& out, const Value& v, int indent, int depth) {
    switch (v.type()) {
        case Type::Null: out += "null"; return;
        case Type::Bool: out += v.asBool() ? "true" : "false"; return;
        case Type::Number: appendNumber(out, v.asNumber()); return;
        case Type::String: appendQuoted(out, v.asString()); return;
        case Type::Array: {
            const List a = v.asArray();
            if (a.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const Value& e : a) {
                if (!first) out += ',';
                first = false;
                if (indent) newline(out, indent, depth + 1);
                writeValue(out, e, indent, depth + 1);
            }
            // The closing bracket goes back to the container's own depth. With indent 2, `[1,[]]`
            // puts 1 and [] on lines of their own behind two spaces, and the last bracket at the
            // margin.
            if (indent) newline(out, indent, depth);
            out += ']';
            return;
        }
        case Type::Object: {
            const Object& o = v.asObject();
            if (o.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            // Members go out in stored order, which keeps a file that is read and written again in
            // the same order.
            for (std::size_t i = 0; i < o.size(); ++i) {
                if (i) out += ',';
                if (indent) newline(out, indent, depth + 1);
                appendQuoted(out, o[i].key);
                out += indent ? ": " : ":";
                writeValue(out, o[i].value, indent, depth + 1);
            }
            if (indent) newline(out, indent, depth);
            out += '}';
            return;
        }
    }
}

}  // namespace

// Escapes only what it must: a slash is written bare even if it was read as an escape, and 0x7F
// passes as plain text.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const auto* run = p;
        while (p < end && *p >= 0x20 && *p != '"' && *p != '\\' && *p < 0x80) ++p;
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end) break;
        const unsigned char c = *p;
        switch (c) {
            case '"':
                out += "\\\"";
                ++p;
                break;
            case '\\':
                out += "\\\\";
                ++p;
                break;
            case '\b':
                out += "\\b";
                ++p;
                break;
            case '\f':
                out += "\\f";
                ++p;
                break;
            case '\n':
                out += "\\n";
                ++p;
                break;
            case '\r':
                out += "\\r";
                ++p;
                break;
            case '\t':
                out += "\\t";
                ++p;
                break;
            default:
                if (c < 0x20) {
                    appendEscape(out, c);
                    ++p;
                } else if (c == 0xED && end - p >= 3 && p[1] >= 0xA0 && p[1] <= 0xBF && (p[2] & 0xC0) == 0x80) {
                    // A surrogate kept from a \u escape (see the parser) goes back out as that
                    // escape.
                    const unsigned code = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
                    // The bytes ED A0 BD give 0xD000 | 0x800 | 0x3D = 0xD83D. This branch has to
                    // precede the general UTF-8 one, since neither copying nor replacing the bytes
                    // would restore the escape.
                    appendEscape(out, code);
                    p += 3;
                } else if (const std::size_t len = text::utf8SequenceLength(p, end)) {
                    out.append(reinterpret_cast<const char*>(p), len);
                    p += len;
                } else {
                    // Bytes that are not UTF-8 would make text no reader accepts; each one is
                    // written as U+FFFD, so whatever is written can be read again.
                    out += "\xEF\xBF\xBD";
                    ++p;
                }
                break;
        }
    }
    out += '"';
}

void write(std::string& out, const Value& value, int indent) {
    // The indent is held to 0 to 10, as in JSON.stringify: -3 gives compact text and 40 gives ten
    // spaces. Existing content of `out` is kept.
    writeValue(out, value, indent < 0 ? 0 : (indent > 10 ? 10 : indent), 0);
}

// The result ends with the value itself; no final newline is added.
std::string write(const Value& value, int indent) {
    std::string out;
    write(out, value, indent);
    return out;
}

}  // namespace corvane::json
