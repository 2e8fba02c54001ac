// corvane-cli training-area [--style OUT.json] [--geojson OUT.geojson] [--picture OUT.svg]
// [--preview OUT.svg]: the training area's ground as the map draws it.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/json_write.h"
#include "cli/cli.h"
#include "map/training_area_style.h"

namespace {

namespace training = corvane::map::training;

// Writes beside the target and renames, so an interrupted run never leaves half a file.
bool writeFile(const std::string& path, const std::string& bytes, corvane::cli::Io& io) {
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(partial.c_str());
            io.err << "corvane-cli: Could not write " << path << ".\n";
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    if (ec) {
        std::remove(partial.c_str());
        io.err << "corvane-cli: Could not write " << path << ": " << ec.message() << ".\n";
        return false;
    }
    return true;
}

int trainingArea(const std::vector<std::string>& argv, corvane::cli::Io& io) {
    corvane::cli::Args args(argv, {"style", "geojson", "picture", "preview"});
    if (!args.ok() || !args.positional().empty()) return corvane::cli::usage(io, "training-area");
    const auto style = args.value("style");
    const auto geojson = args.value("geojson");
    const auto picture = args.value("picture");
    const auto preview = args.value("preview");
    if (!style && !geojson && !picture && !preview) return corvane::cli::usage(io, "training-area");
    if (style && !writeFile(*style, corvane::json::write(training::groundStyle()) + "\n", io)) return corvane::cli::kRefused;
    if (geojson && !writeFile(*geojson, corvane::json::write(training::groundGeoJson()) + "\n", io)) {
        return corvane::cli::kRefused;
    }
    if (picture && !writeFile(*picture, training::groundPicture().svg + "\n", io)) return corvane::cli::kRefused;
    if (preview && !writeFile(*preview, training::previewSvg(training::ground()) + "\n", io)) {
        return corvane::cli::kRefused;
    }
    return corvane::cli::kOk;
}

// Registered by hand: the command's name has a hyphen, which CORVANE_CLI_COMMAND cannot spell.
const bool registered = corvane::cli::registerCommand(
    {"training-area", "[--style OUT.json] [--geojson OUT.geojson] [--picture OUT.svg] [--preview OUT.svg]",
     trainingArea});

}  // namespace
