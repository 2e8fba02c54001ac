#pragma once
// corvane-cli: the program's core without a window. Each command lives in a file of its own and
// registers itself with CORVANE_CLI_COMMAND; `run` picks one by its first word.

#include <array>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::cli {

struct Io {
    std::ostream& out;
    std::ostream& err;
};

// Exit codes: 0 done, 1 the input was refused (the message says why), 2 bad usage.
constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

using Handler = int (*)(const std::vector<std::string>& args, Io& io);

struct Command {
    const char* name;
    const char* usage;  // the words after the command's name, e.g. "FILE"
    Handler run;
};

bool registerCommand(const Command& command);
// args excludes the program's own name.
int run(const std::vector<std::string>& args, Io& io);
// Prints "usage: corvane-cli NAME USAGE" for one command and returns kUsage.
int usage(Io& io, const char* name);

// A finite number written as C++ reads it, spaces around it allowed; nothing otherwise.
std::optional<double> parseNumber(std::string_view text);
// "LON,LAT": two finite numbers separated by a comma (ranges are the caller's to check).
std::optional<std::array<double, 2>> parseLonLat(std::string_view text);

// Text from outside (a title, a path, refused input) made safe to print on a terminal: control
// characters (C0, DEL, C1) and bytes that are not UTF-8 written as escapes ("\x1b", "\u009b"),
// so a file cannot move the cursor, retitle the window or hide what follows.
std::string terminalText(std::string_view text);

// The application that fonts, pictures and the symbol renderer need, on the offscreen platform
// unless one was chosen; made once and kept until the process ends. Qt's note that
// XDG_RUNTIME_DIR is unset (CI, env -i) is not the tool's to print, so that one message is dropped.
void ensureGuiApplication();

// Positional words and "--name value" / "--flag" options, checked against what a command takes.
class Args {
public:
    // valued: options that take a value; flags: options that take none.
    Args(const std::vector<std::string>& args, std::set<std::string> valued, std::set<std::string> flags = {});
    bool ok() const { return ok_; }
    const std::vector<std::string>& positional() const { return positional_; }
    std::optional<std::string> value(const std::string& name) const;
    bool flag(const std::string& name) const { return flags_.count(name) > 0; }

private:
    bool ok_ = true;
    std::vector<std::string> positional_;
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
};

}  // namespace corvane::cli

#define CORVANE_CLI_COMMAND(id, usageText, handler)                                                    \
    namespace {                                                                                        \
    const bool corvaneCliRegistered_##id = ::corvane::cli::registerCommand({#id, usageText, handler}); \
    }
