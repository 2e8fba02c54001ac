/*
 * Exports one phase of a board in one of six exchange formats. The board first becomes a common
 * feature collection, and a writer for the chosen format turns that into bytes. KMZ also draws
 * unit icons through Qt, and both KMZ and MilX are packed as zip archives. The result is returned
 * in memory with a file name, derived from the board title, and a message for the user.
 */
#include "brief/exchange_export.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <map>

#include "brief/exchange_archive.h"
#include "brief/exchange_features.h"
#include "brief/exchange_text.h"
#include "brief/exchange_writers.h"
#include "graphics/point_symbols.h"
#include "symbols/symbol_pictures.h"

namespace corvane::exchange {

namespace {

// Goes with the formats that set visibleOnly in exportExchange; the two conditions have to stay
// the same. The leading space parts it from the description.
constexpr std::string_view kOverlayNote = " Visible darvs in this phase only.";

// The rows must stand in the order of the ExchangeFormat values, because the enum value is used as
// the index and a row's index is cast back to the enum.
const ExchangeFormatInfo kFormats[] = {
    {"geojson", "GeoJSON", "", "Units and control measures for this phase, with their symbol codes, for GIS tools.", "GeoJSON",
     "application/geo+json", ".geojson"},
    {"kml", "KML", "", "Google Earth placemarks, drawn shapes and symbol codes.", "KML", "application/vnd.google-earth.kml+xml",
     ".kml"},
    {"kmz", "TAK overlay (.kmz)", "", "A compressed KML overlay with unit icons. Import the file in TAK or Google Earth.",
     "TAK overlay", "application/vnd.google-earth.kmz", ".kmz"},
    {"gpx", "GPX", "", "Waypoints and tracks for GPS apps. Areas become closed tracks.", "GPX", "application/gpx+xml", ".gpx"},
    {"nvg", "NVG 2.0", "Unofficial \u00b7 partial", "Points, lines and areas. Some symbols and modifiers may change.", "NVG 2.0",
     "application/xml", ".nvg"},
    {"milx", "MilX layer", "Unofficial \u00b7 partial",
     "WGS84 layer with compatible letter codes. Unsupported marks are omitted.", "MilX layer", "application/zip", ".milxlyz"},
};

// The side of an icon in pixels; dividing by it turns the anchor into a fraction of the icon.
constexpr int kIconSize = 96;

// One 96 x 96 PNG per distinct unit code, the symbol centred and scaled to fit.
KmlIcons drawIcons(const json::Value& collection, const graphics::PointSymbolSource* symbols,
                   std::vector<std::pair<std::string, std::string>>& files) {
    KmlIcons icons;
    // Tested before any feature is looked at, so a KMZ without a symbol source fails even when it
    // has no units.
    if (!symbols) throw ExchangeError("Cannot draw unit icons.");
    for (const json::Value& f : collection.get("features").asArray()) {
        if (textProperty(f, "kind") != "unit") continue;
        const std::string sidc(textProperty(f, "sidc"));
        if (icons.count(sidc)) continue;
        // The code alone: no designation or higher formation on an icon.
        const graphics::SymbolPicture picture = symbols->picture(sidc, {});
        // Written as "not greater than zero" so that NaN is refused too; the scale below divides
        // by both sizes.
        if (!(picture.width > 0) || !(picture.height > 0)) throw ExchangeError("Cannot draw unit icons.");
        // The smaller ratio makes the whole symbol fit. A 48 x 32 picture gets min(2, 3) = 2, so
        // it is drawn 96 x 64 with ox 0 and oy 16.
        const double s = std::min(kIconSize / picture.width, kIconSize / picture.height);
        const double w = picture.width * s, h = picture.height * s;
        const double ox = (kIconSize - w) / 2, oy = (kIconSize - h) / 2;
        QImage icon(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        {
            const QImage symbol = symbols::renderSvg(picture.svg, picture.width, picture.height, s);
            // The painter ends with this block, so drawing is finished before the image is saved.
            QPainter p(&icon);
            p.drawImage(QPointF(ox, oy), symbol);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!icon.save(&buffer, "PNG")) throw ExchangeError("Cannot draw unit icons.");
        KmlIcon k;
        // The size is read before this icon is added, so the names run from "icons/0.png" without
        // gaps.
        k.href = "icons/" + std::to_string(icons.size()) + ".png";
        k.x = (ox + picture.ax * s) / kIconSize;
        // KML measures this fraction from the bottom edge, while pictures count down from the top.
        // In the 48 x 32 example an anchor at the bottom, ay 32, gives 1 - (16 + 64) / 96, about
        // 0.17.
        k.y = 1 - (oy + picture.ay * s) / kIconSize;
        // The archive entry has the same name that the KML refers to. It is copied here, before k
        // is moved into the map.
        files.emplace_back(k.href, png.toStdString());
        icons.emplace(sidc, std::move(k));
    }
    return icons;
}

}  // namespace

std::optional<ExchangeFormat> exchangeFormat(std::string_view id) {
    // The bound is the number of rows in kFormats and must grow with the table. An id that matches
    // no row gives nothing.
    for (int i = 0; i < 6; ++i)
        if (kFormats[i].id == id) return static_cast<ExchangeFormat>(i);
    return std::nullopt;
}

const ExchangeFormatInfo& formatInfo(ExchangeFormat format) { return kFormats[static_cast<int>(format)]; }

ExportedFile exportExchange(ExchangeFormat format, const board::Board& board, const ExportRequest& request) {
    const ExchangeFormatInfo& info = formatInfo(format);
    FeatureOptions o;
    o.phase = request.phaseId;
    o.catalogue = request.catalogue;
    o.metresPerPixel = request.metresPerPixel;
    o.geometry = format == ExchangeFormat::Milx ? GeometryMode::Control : GeometryMode::Drawn;
    // GeoJSON alone also takes the marks of hidden darvs.
    o.visibleOnly = format != ExchangeFormat::GeoJson;
    const json::Value collection = featureCollection(board, o);
    const std::string title(board::BoardView(board).title());

    ExportedFile out;
    out.name = safeFileTitle(title) + std::string(info.extension);
    out.message = std::string(info.label) + " saved";
    // Returns before the emptiness check, so GeoJSON gives a file even for a phase without marks,
    // where the other formats refuse.
    if (format == ExchangeFormat::GeoJson) {
        out.bytes = writeGeoJson(collection);
        return out;
    }
    if (collection.get("features").empty()) throw ExchangeError("No marks are visible in this phase.");
    std::size_t omitted = 0;
    switch (format) {
        case ExchangeFormat::Kml: out.bytes = writeKml(collection, title); break;
        case ExchangeFormat::Kmz: {
            std::vector<std::pair<std::string, std::string>> icons;
            // The icons are drawn first because the KML text needs their names and anchors. The
            // KML still goes first in the archive, for readers that look only at the first entry.
            const KmlIcons refs = drawIcons(collection, request.symbols, icons);
            std::vector<std::pair<std::string, std::string>> files{{"doc.kml", writeKml(collection, title, refs)}};
            for (auto& f : icons) files.push_back(std::move(f));
            out.bytes = writeZip(files);
            break;
        }
        case ExchangeFormat::Gpx: out.bytes = writeGpx(collection, title); break;
        case ExchangeFormat::Nvg: out.bytes = writeNvg(collection, request.catalogue); break;
        case ExchangeFormat::Milx: {
            const MilxLayer layer = writeMilxLayer(collection, title, request.catalogue);
            omitted = layer.omitted;
            out.bytes = writeZip({{"Layer.milxly", layer.xml}});
            // readArchiveLayer compares names in lower case, so it picks this entry as its
            // preferred "layer.milxly".
            break;
        }
        // Handled by the early return above; listed so that the switch names every format.
        case ExchangeFormat::GeoJson: break;
    }
    // Only the MilX branch sets this count; at zero the message stays as it is.
    if (omitted == 1) out.message += " \u00b7 1 unsupported mark omitted";
    else if (omitted > 1) out.message += " \u00b7 " + std::to_string(omitted) + " unsupported marks omitted";
    return out;
}

std::string exporterDescription(ExchangeFormat format) {
    std::string d(formatInfo(format).description);
    if (format != ExchangeFormat::GeoJson) d += kOverlayNote;
    return d;
}

}  // namespace corvane::exchange
