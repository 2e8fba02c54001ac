// corvane-cli training-area [--style OUT.json] [--geojson OUT.geojson] [--picture OUT.svg]
// [--preview OUT.svg]: the training area's ground as the map draws it.

#include <string>

#include "core/json_write.h"
#include "cli/board_io.h"
#include "cli/cli.h"
#include "map/training_area_style.h"

namespace {

namespace training = corvane::map::training;

int trainingArea(const std::vector<std::string>& argv, corvane::cli::Io& io) {
    corvane::cli::Args args(argv, {"style", "geojson", "picture", "preview"});
    if (!args.ok() || !args.positional().empty()) return corvane::cli::usage(io, "training-area");
    const auto style = args.value("style");
    const auto geojson = args.value("geojson");
    const auto picture = args.value("picture");
    const auto preview = args.value("preview");
    if (!style && !geojson && !picture && !preview) return corvane::cli::usage(io, "training-area");
    if (style && !corvane::cli::writeOutput(*style, corvane::json::write(training::groundStyle()) + "\n", io))
        return corvane::cli::kRefused;
    if (geojson && !corvane::cli::writeOutput(*geojson, corvane::json::write(training::groundGeoJson()) + "\n", io)) {
        return corvane::cli::kRefused;
    }
    if (picture && !corvane::cli::writeOutput(*picture, training::groundPicture().svg + "\n", io)) return corvane::cli::kRefused;
    if (preview && !corvane::cli::writeOutput(*preview, training::previewSvg(training::ground()) + "\n", io)) {
        return corvane::cli::kRefused;
    }
    return corvane::cli::kOk;
}

// Registered by hand: the command's name has a hyphen, which CORVANE_CLI_COMMAND cannot spell.
const bool registered = corvane::cli::registerCommand(
    {"training-area", "[--style OUT.json] [--geojson OUT.geojson] [--picture OUT.svg] [--preview OUT.svg]", trainingArea});

}  // namespace
