// corvane-cli render: draws a map style off screen and writes the picture once every visible
// tile is loaded and drawn.

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>
#include <memory>

#include "core/json_parse.h"
#include "cli/board_io.h"
#include "cli/cli.h"
#include "map/engine/map_instance.h"

namespace {

using namespace corvane;

// Both halves must be numbers to their last character: "1a,2" fails because stod stops before the
// separator, and "1,2,3" because the rest, "2,3", is not fully used. The outputs may already be
// changed when it returns false, so callers must give up then.
bool parsePair(const std::string& text, char sep, double& a, double& b) {
    auto pos = text.find(sep);
    if (pos == std::string::npos) return false;
    try {
        std::size_t used = 0;
        a = std::stod(text.substr(0, pos), &used);
        if (used != pos) return false;
        std::string rest = text.substr(pos + 1);
        b = std::stod(rest, &used);
        return used == rest.size() && std::isfinite(a) && std::isfinite(b);
    } catch (...) {
        return false;
    }
}

// Same rule as parsePair for a single number: "12px" is refused because stod uses two of its four
// characters.
bool parseNumber(const std::string& text, double& out) {
    try {
        std::size_t used = 0;
        out = std::stod(text, &used);
        return used == text.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

int render(const std::vector<std::string>& args, cli::Io& io) {
    cli::Args a(args, {"centre", "zoom", "size", "ratio", "pitch"});
    if (!a.ok() || a.positional().size() != 2 || !a.value("centre") || !a.value("zoom")) return cli::usage(io, "render");
    map::engine::Camera camera;
    double w = 1024, h = 768, ratio = 1;
    if (!parsePair(*a.value("centre"), ',', camera.lon, camera.lat) || !parseNumber(*a.value("zoom"), camera.zoom))
        return cli::usage(io, "render");
    // The range is checked while the sizes are still doubles, which keeps the int casts below
    // within bounds. A fraction is dropped there, so 800.9 gives 800.
    if (auto s = a.value("size"); s && (!parsePair(*s, 'x', w, h) || w < 1 || h < 1 || w > 8192 || h > 8192))
        return cli::usage(io, "render");
    if (auto r = a.value("ratio"); r && (!parseNumber(*r, ratio) || ratio < 0.5 || ratio > 4)) return cli::usage(io, "render");
    if (auto p = a.value("pitch"); p && !parseNumber(*p, camera.pitch)) return cli::usage(io, "render");
    // Well-formed numbers out of range get a message and kRefused; unreadable ones got the usage
    // text above.
    if (camera.lat < -90 || camera.lat > 90 || camera.lon < -180 || camera.lon > 180 || camera.zoom < 0 || camera.zoom > 24) {
        io.err << "The centre must be a longitude and latitude, and the zoom between 0 and 24.\n";
        return cli::kRefused;
    }
    const std::string stylePath = a.positional()[0], outPath = a.positional()[1];
    std::string error;
    const auto text = cli::readWholeFile(stylePath, error);
    if (!text) {
        io.err << error << '\n';
        return cli::kRefused;
    }
    json::ParseError perr;
    auto style = json::parse(*text, &perr);
    if (!style) {
        io.err << cli::terminalText(stylePath) << " is not JSON: " << perr.message << "\n";
        return cli::kRefused;
    }
    // Needed before the map and its picture are created. It comes after the style has been read
    // and parsed, so a bad file is refused without starting it.
    cli::ensureGuiApplication();
    map::engine::MapOptions options;
    options.width = static_cast<int>(w);
    options.height = static_cast<int>(h);
    options.pixelRatio = ratio;
    // Taken from the style's own folder and made absolute, so it does not depend on where the
    // command was started.
    options.baseDirectory = QFileInfo(QString::fromStdString(stylePath)).absolutePath().toStdString();
    options.camera = camera;
    map::engine::MapInstance map(options);
    if (!map.setStyle(*style, &error)) {
        io.err << error << "\n";
        return cli::kRefused;
    }
    // Errors during the wait are printed but do not end it; the outcome rests on waitForIdle.
    // Capturing io by reference holds because the map is destroyed before this function returns.
    QObject::connect(&map, &map::engine::MapInstance::errorOccurred,
                     [&io](const QString& m) { io.err << m.toStdString() << "\n"; });
    // Milliseconds: 120000 is the two minutes named in the message, so change them together.
    if (!map.waitForIdle(120000)) {
        io.err << "The map was not ready within two minutes.\n";
        return cli::kRefused;
    }
    if (!cli::writePngOutput(outPath, map.image(), io)) return cli::kRefused;
    io.out << "Wrote " << cli::terminalText(outPath) << "\n";
    return cli::kOk;
}

}  // namespace

CORVANE_CLI_COMMAND(render, "STYLE.json OUT.png --centre LON,LAT --zoom Z [--size WxH] [--ratio R] [--pitch P]", render)
