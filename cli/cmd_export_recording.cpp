// corvane-cli record: the board's phases recorded as an animated GIF or a VP8/WebM video, through
// the same exporters as `export gif|video` and the Export dialog; the file's extension picks.

#include <string>
#include <string_view>

#include "cli/cli.h"
#include "cli/export_command.h"

namespace {

using namespace corvane;

bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int record(const std::vector<std::string>& args, cli::Io& io) {
    cli::Args a(args, {}, {"slow"});
    if (!a.ok() || a.positional().size() != 2) return cli::usage(io, "record");
    const std::string& out = a.positional()[1];
    if (!endsWith(out, ".gif") && !endsWith(out, ".webm")) {
        io.err << "The recording is written as .gif or .webm.\n";
        return cli::kUsage;
    }
    std::map<std::string, bool> options;
    if (a.flag("slow")) options["slow"] = true;
    return cli::exportWith(endsWith(out, ".gif") ? "gif" : "video", a.positional()[0], out, std::move(options), std::nullopt, io);
}

}  // namespace

CORVANE_CLI_COMMAND(record, "BOARD.darv OUT.gif|OUT.webm [--slow]", record)
