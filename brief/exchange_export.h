#pragma once
// A board exported in one of the exchange formats: the file's bytes, its suggested name and type
// and the notice shown once it is saved. The export dialog's registry and the command line both
// come here.

#include <optional>
#include <string>
#include <string_view>

#include "board/board.h"

namespace corvane::graphics {
class PointSymbolSource;
}
namespace corvane::symbols {
class Catalogue;
}

namespace corvane::exchange {

enum class ExchangeFormat { GeoJson, Kml, Kmz, Gpx, Nvg, Milx };
std::optional<ExchangeFormat> exchangeFormat(std::string_view id);  // "geojson", "kml", …

struct ExchangeFormatInfo {
    std::string_view id, label, tag, description;
    std::string_view typeDescription, mime, extension;
};
const ExchangeFormatInfo& formatInfo(ExchangeFormat format);
// The description the export dialog shows (overlays say that only visible darvs go out).
std::string exporterDescription(ExchangeFormat format);

struct ExportRequest {
    std::string phaseId;        // the current phase
    double metresPerPixel = 5;  // the map's scale at the view centre
    const symbols::Catalogue* catalogue = nullptr;
    // KMZ icons; without them: "Cannot draw unit icons.".
    const graphics::PointSymbolSource* symbols = nullptr;
};

struct ExportedFile {
    std::string name;  // "{safe title}{extension}"
    std::string bytes;
    std::string message;  // "{label} saved", with the omitted marks counted
};

// Fails (ExchangeError) with the format's message: "No marks are visible in this phase." for an
// overlay with nothing to show, and the MilX and icon messages.
ExportedFile exportExchange(ExchangeFormat format, const board::Board& board, const ExportRequest& request);

}  // namespace corvane::exchange
