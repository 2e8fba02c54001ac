/*
 * Finds the command named by the first argument and runs it, and holds the argument helpers that
 * commands share. registerCommand fills one table; run searches it, passes on the remaining
 * arguments and returns the command's own result. A missing or unknown command prints the usage to
 * io.err and returns kUsage. The parsers return nothing for malformed text, so callers must test
 * the result.
 */
#include "cli/cli.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/text.h"

namespace corvane::cli {

namespace {
// Built on first use, so a command registered while other static objects are still being set up
// finds the table ready.
std::vector<Command>& registry() {
    static std::vector<Command> commands;
    return commands;
}

// Asked for, the usage goes to standard output (it can be paged or read by the manual page's
// generator); after a mistake, to the error stream.
void printAllUsage(std::ostream& out) {
    // Sorts a copy, which leaves the table in registration order. The names are compared as
    // strings, since comparing the bare pointers would order them by address.
    auto commands = registry();
    std::sort(commands.begin(), commands.end(), [](const Command& a, const Command& b) { return std::string(a.name) < b.name; });
    out << "usage: corvane-cli COMMAND ...\n";
    for (const auto& c : commands) out << "       corvane-cli " << c.name << ' ' << c.usage << '\n';
}
}  // namespace

bool registerCommand(const Command& command) {
    registry().push_back(command);
    return true;
}

int usage(Io& io, const char* name) {
    for (const auto& c : registry()) {
        if (std::string(c.name) == name) {
            io.err << "usage: corvane-cli " << c.name << ' ' << c.usage << '\n';
            return kUsage;
        }
    }
    printAllUsage(io.err);
    return kUsage;
}

int run(const std::vector<std::string>& args, Io& io) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printAllUsage(args.empty() ? io.err : io.out);
        return args.empty() ? kUsage : kOk;
    }
    for (const auto& c : registry()) {
        // The first match wins if a name was registered twice.
        if (args[0] == c.name) {
            std::vector<std::string> rest(args.begin() + 1, args.end());
            return c.run(rest, io);
        }
    }
    io.err << "corvane-cli: unknown command \"" << terminalText(args[0]) << "\"\n";
    printAllUsage(io.err);
    return kUsage;
}

// The whole text must be one finite number, apart from spaces around it: " 12.5 " gives 12.5,
// while "12m", "+5", "inf" and an empty text give nothing.
std::optional<double> parseNumber(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return std::nullopt;
    double d = 0;
    // from_chars ignores the locale, unlike strtod under Qt.
    auto res = std::from_chars(s.data(), s.data() + s.size(), d);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Splits at the first comma, longitude first: "4.5, 52" gives {4.5, 52}, while "1,2,3" fails
// because "2,3" is not a number.
std::optional<std::array<double, 2>> parseLonLat(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto lon = parseNumber(text.substr(0, comma));
    auto lat = parseNumber(text.substr(comma + 1));
    if (!lon || !lat) return std::nullopt;
    return std::array<double, 2>{*lon, *lat};
}

// Makes text fit to print in a terminal: control bytes and broken UTF-8 come out as visible
// escapes, so an escape byte in a file name shows as \x1b and a line break as \x0a. Other
// characters pass unchanged.
std::string terminalText(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            ++p;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++p;
            continue;
        }
        // Zero means that no valid sequence starts here. Just one byte is escaped, and reading
        // resumes at the next, so the valid text after it survives.
        const std::size_t n = text::utf8SequenceLength(p, end);
        if (n == 0) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            ++p;
            continue;
        }
        if (n == 2 && c == 0xC2 && p[1] <= 0x9F) {  // U+0080 to U+009F, the C1 controls
            out += "\\u00";
            out += hex[p[1] >> 4];
            out += hex[p[1] & 0xF];
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
        }
        p += n;
    }
    return out;
}

// Sorts the arguments into options with values, flags and positional ones. An unknown option, a
// missing value or a flag given a value clears ok_, but reading goes on. A lone "--" and words
// with a single dash count as positional.
Args::Args(const std::vector<std::string>& args, std::set<std::string> valued, std::set<std::string> flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::string name = a.substr(2);
            std::optional<std::string> inlineValue;
            // Splits at the first equals sign: "--a=b=c" gives the value "b=c", and "--a=" gives
            // an empty value, not a missing one.
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
            if (valued.count(name)) {
                if (inlineValue) {
                    values_[name] = *inlineValue;
                } else if (i + 1 < args.size()) {
                    // The next argument is taken whatever it looks like, so a negative number
                    // works as a value. A repeated option keeps its last value.
                    values_[name] = args[++i];
                } else {
                    ok_ = false;
                }
            } else if (flags.count(name) && !inlineValue) {
                flags_.insert(name);
            } else {
                ok_ = false;
            }
        } else {
            positional_.push_back(a);
        }
    }
}

std::optional<std::string> Args::value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

}  // namespace corvane::cli
