// corvane-cli export gif|video and record: the board's phases recorded as an animated GIF or a
// VP8/WebM video, frame for frame as the window records them.

#include <iostream>
#include <memory>

#include "board/board_file.h"
#include "brief/recorder.h"
#include "brief/recording_exporters.h"
#include "cli/board_io.h"
#include "cli/cli.h"
#include "graphics/renderer_point_symbols.h"
#include "symbols/symbol_pictures.h"
#include "symbols/qjs_symbol_renderer.h"

namespace {

using namespace corvane;

bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int recordTo(const brief::RecordingExporter& exporter, const std::string& boardPath, const std::string& outPath, bool slow, cli::Io& io) {
    std::string error;
    const auto text = cli::readWholeFile(boardPath, error);
    if (!text) {
        io.err << error << '\n';
        return cli::kRefused;
    }
    const auto parsed = board::tryParseBoard(std::string_view(*text));
    if (!parsed.ok()) {
        io.err << cli::terminalText(parsed.error->message()) << '\n';
        return cli::kRefused;
    }
    const auto& board = parsed.board;
    cli::ensureGuiApplication();
    auto renderer = std::make_unique<symbols::QjsSymbolRenderer>();
    std::unique_ptr<symbols::SymbolPictures> pictures;
    std::unique_ptr<graphics::RendererPointSymbols> source;
    if (renderer->ready()) {
        pictures = std::make_unique<symbols::SymbolPictures>(renderer.get());
        source = std::make_unique<graphics::RendererPointSymbols>(*pictures, symbols::Standard::App6);
    }
    brief::RecordingOptions o;
    o.kind = exporter.kind;
    o.slow = slow;
    o.symbols = source.get();
    const auto r = brief::recordBoard(*board, QImage(), o);
    if (r.bytes.empty()) {
        io.err << "Couldn’t export: " << r.error << '\n';
        return cli::kRefused;
    }
    if (!cli::writeOutput(outPath, r.bytes, io)) return cli::kRefused;
    io.out << exporter.notice << ": " << cli::terminalText(outPath) << '\n';
    return cli::kOk;
}

int exportRecording(const std::vector<std::string>& args, cli::Io& io) {
    cli::Args a(args, {}, {"slow"});
    if (!a.ok() || a.positional().size() != 3) return cli::usage(io, "export");
    const brief::RecordingExporter* exporter = brief::recordingExporter(a.positional()[0]);
    if (!exporter) return cli::usage(io, "export");
    return recordTo(*exporter, a.positional()[1], a.positional()[2], a.flag(std::string(exporter->optionKey)), io);
}

int record(const std::vector<std::string>& args, cli::Io& io) {
    cli::Args a(args, {}, {"slow"});
    if (!a.ok() || a.positional().size() != 2) return cli::usage(io, "record");
    const std::string& out = a.positional()[1];
    if (!endsWith(out, ".gif") && !endsWith(out, ".webm")) {
        io.err << "The recording is written as .gif or .webm.\n";
        return cli::kUsage;
    }
    return recordTo(*brief::recordingExporter(endsWith(out, ".gif") ? "gif" : "video"), a.positional()[0], out, a.flag("slow"),
                    io);
}

}  // namespace

CORVANE_CLI_COMMAND(export, "gif|video BOARD.darv OUT [--slow]", exportRecording)
CORVANE_CLI_COMMAND(record, "BOARD.darv OUT.gif|OUT.webm [--slow]", record)
