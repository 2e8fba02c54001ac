/*
 * Builds the single-file pack and registers it as an exporter. The run function gathers the viewer
 * program and style sheet from the Qt resources, a snapshot of the base map, one picture per
 * distinct symbol and one reading guide per unit code. The data goes into one JSON object, which
 * is then joined with the viewer into the HTML text. Progress is reported before each slow stage,
 * and cancelling takes effect at the checks between them.
 */
#include "brief/darv_pack_exporter.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

#include <cmath>

#include "brief/board_picture.h"
#include "brief/darv_pack.h"
#include "symbols/catalogue_loader.h"
#include "widgets/app_icon.h"

namespace corvane::brief {

namespace {

// A resource that cannot be opened gives empty text, which darvPack turns into its "viewer is
// missing" error.
std::string resourceText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The shared pointer keeps the catalogue alive through the whole export, even if the program's
// current one is replaced meanwhile.
std::shared_ptr<const symbols::Catalogue> catalogueForExplanations() {
    if (auto c = symbols::currentCatalogue()) return c;
    // The command line and an export started before the window's load finished read their own.
    std::string error;
    return symbols::readShippedCatalogue(&error);
}

ExportResult darvPack(const ExportContext& c) {
    if (!c.basemap) throw ExportError("The map could not be opened.");
    // Checked ahead of the map and symbol drawing, so a build without the viewer fails before the
    // slow work starts.
    const std::string viewer = darvViewerScript(), style = darvViewerStyle();
    if (viewer.empty() || style.empty()) throw ExportError("The viewer is missing from this build.");
    c.report(0.05, "Reading the symbols");
    const auto catalogue = catalogueForExplanations();
    c.checkCancelled();

    c.report(0.1, "Drawing the map");
    map::SnapshotOptions o;
    o.pixelRatio = 2;
    const map::BaseSnapshot snapshot = takeSnapshot(*c.basemap, o, &c.board);
    c.checkCancelled();

    c.report(0.6, "Drawing the symbols");
    json::Object symbolsOut;
    // A named local, because the reference below may bind to it and must stay valid until the last
    // symbol is drawn.
    const graphics::PlaceholderPointSymbols placeholder;
    const graphics::PointSymbolSource& source = c.symbols ? *c.symbols : placeholder;
    for (const PackSymbolInput& in : packSymbolInputs(c.board)) {
        const graphics::SymbolPicture p =
            in.point ? source.picture(in.unit.sidc, in.unit.designation) : source.unitPicture(in.unit);
        // The viewer finds a picture by this same key, so both sides have to build it with
        // symbolKey. packSymbolInputs has already left out repeats.
        symbolsOut.push_back({symbolKey(in.unit), symbolJson(p)});
    }
    json::Object explanations;
    for (const std::string& code : packUnitCodes(c.board))
        explanations.push_back({code, guideJson(symbols::readingGuide({code, ""}, catalogue.get()))});
    c.checkCancelled();

    c.report(0.85, "Writing the file");
    const board::BoardView view(c.board);
    std::string phase = c.phaseId;
    // A phase id the board does not have falls back to the first phase, or to empty text when
    // there are no phases.
    if (board::phaseIndex(c.board, phase) < 0) {
        const json::List phases = view.phases();
        phase = phases.empty() ? std::string() : std::string(board::PhaseView(phases[0]).id());
    }
    // These names are what readPack looks for, so a change here needs the same change there. For
    // maxZoom the snapshot's own value wins, and the base map's is used when the snapshot has
    // none.
    const json::Value pack = json::Value::object({
        {"v", kDarvPackVersion},
        {"board", c.board.value()},
        {"base", snapshotJson(snapshot)},
        {"mapName", c.basemap->name},
        {"symbols", json::Value::object(std::move(symbolsOut))},
        {"explanations", json::Value::object(std::move(explanations))},
        {"phase", phase},
        {"brief", c.option("brief")},
        {"formatter", c.basemap->formatter},
        {"maxZoom", snapshot.maxZoom.value_or(c.basemap->maxZoom)},
    });
    const std::string title(view.title());
    std::string file = darvPackFile({title, scriptSafeJson(pack), viewer, style, board::ui::appIconSvg().toStdString()});
    // Units of 1,024 bytes, rounded to the nearest: 1,536 bytes shows as 2 KB. It is worked out
    // here because file is moved away in the return.
    const long kb = std::lround(static_cast<double>(file.size()) / 1024.0);
    return {safeFileName(title) + ".html",
            {"Darv Pack", "text/html", {".html"}},
            std::move(file),
            "Darv Pack saved \u00b7 " + std::to_string(kb) + " KB"};
}

}  // namespace

std::string darvViewerScript() { return resourceText(QStringLiteral(":/darv-viewer/viewer.js")); }
std::string darvViewerStyle() { return resourceText(QStringLiteral(":/darv-viewer/viewer.css")); }

void registerDarvPackExporter(ExporterRegistry& r) {
    Exporter e;
    e.id = "darv-pack";
    e.label = "Darv Pack";
    e.tag = "Works offline";
    e.order = 10;
    e.icon = "pack";
    e.description =
        "One HTML file with the map, every darv and the brief. Opens in any browser with no internet. Email it, put it on a USB "
        "stick or drop it in an iframe.";
    e.options = {{"brief", "Open in brief mode",
                  "Viewers can pan, zoom, switch darvs, read the key and step through phases. They can\u2019t change anything."}};
    // Works from the title alone, without running the export. The iframe points at the name the
    // export suggests, so a file saved under another name will not be found by it.
    e.actions = {{"Copy embed code", "copy", [](const ExportContext& c) -> std::optional<std::string> {
                      const std::string code = embedCode(board::BoardView(c.board).title());
                      if (QClipboard* clip = QGuiApplication::clipboard()) clip->setText(QString::fromStdString(code));
                      return std::string("Embed code copied. Put the Darv Pack file next to the page.");
                  }}};
    e.drawsMap = true;
    e.run = darvPack;
    r.registerExporter(e);
}

}  // namespace corvane::brief
