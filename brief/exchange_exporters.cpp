/*
 * Turns each exchange format into an entry that can be listed and run, and adds these entries,
 * with the board file, to the registry. The descriptive fields are filled in at registration; the
 * export itself happens later, when an entry's run function receives an ExportContext. That
 * function translates the context into an ExportRequest, calls exportExchange and moves the file
 * it gets back into an ExportResult. The board file has its own run function, which serialises the
 * board directly.
 */
#include "brief/exchange_exporters.h"

#include "board/board_file.h"
#include "brief/exchange_export.h"
#include "brief/exchange_text.h"
#include "symbols/catalogue.h"

namespace corvane::brief {

namespace {

using exchange::ExchangeFormat;

// The map's scale at the view centre, for shapes drawn to the screen's scale; the default of a
// board picture without a view.
double metresPerPixel(const ExportContext& c) { return c.projection ? c.projection->metresPerPixel() : 5; }

Exporter exchangeExporter(ExchangeFormat format, int order, std::string icon) {
    const exchange::ExchangeFormatInfo& info = exchange::formatInfo(format);
    Exporter e;
    e.id = std::string(info.id);
    e.label = std::string(info.label);
    e.description = exchange::exporterDescription(format);
    e.icon = std::move(icon);
    e.tag = std::string(info.tag);
    e.order = order;
    // KMZ icons are symbol pictures: the export gets the worker thread's symbol source.
    e.drawsMap = format == ExchangeFormat::Kmz;
    // Captures the format by value, because the function runs after exchangeExporter has returned;
    // the format is also all it needs to look its info up again.
    e.run = [format](const ExportContext& c) {
        const exchange::ExchangeFormatInfo& info = exchange::formatInfo(format);
        exchange::ExportRequest request;
        request.phaseId = c.phaseId;
        request.metresPerPixel = metresPerPixel(c);
        // The catalogue is loaded once and never changes afterwards; the letter table is read only.
        const auto catalogue = symbols::currentCatalogue();
        // The request holds a borrowed pointer, so the handle stays in a local until
        // exportExchange has returned.
        request.catalogue = catalogue.get();
        request.symbols = c.symbols;
        try {
            exchange::ExportedFile file = exchange::exportExchange(format, c.board, request);
            ExportResult r;
            r.name = std::move(file.name);
            r.type = {std::string(info.typeDescription), std::string(info.mime), {std::string(info.extension)}};
            r.data = std::move(file.bytes);
            r.message = std::move(file.message);
            return r;
        } catch (const exchange::ExchangeError& e) {
            // The message crosses unchanged into the exporters' own error type; exceptions of
            // other types pass through as they are.
            throw ExportError(e.what());
        }
    };
    return e;
}

}  // namespace

void registerExchangeExporters(ExporterRegistry& registry) {
    registry.registerExporter(exchangeExporter(ExchangeFormat::GeoJson, 30, "map"));
    Exporter darv;
    darv.id = "darv";
    darv.label = "Board file (.darv)";
    darv.description = "Everything, to open again in Corvane later or send to someone who will edit it.";
    darv.icon = "file";
    darv.order = 40;
    // Uses neither the phase nor the scale of the context: the whole board goes to the serialiser,
    // so the result doesn't depend on the phase being shown.
    darv.run = [](const ExportContext& c) {
        ExportResult r;
        r.name = safeFileName(board::BoardView(c.board).title()) + ".darv";
        r.type = {"Corvane board", "application/json", {".darv"}};
        r.data = board::serialiseBoard(c.board, 1);
        r.message = "Board file saved";
        return r;
    };
    registry.registerExporter(std::move(darv));
    registry.registerExporter(exchangeExporter(ExchangeFormat::Kml, 50, "map"));
    registry.registerExporter(exchangeExporter(ExchangeFormat::Kmz, 51, "map"));
    registry.registerExporter(exchangeExporter(ExchangeFormat::Gpx, 52, "route"));
    registry.registerExporter(exchangeExporter(ExchangeFormat::Nvg, 53, "layers"));
    registry.registerExporter(exchangeExporter(ExchangeFormat::Milx, 54, "layers"));
}

}  // namespace corvane::brief
