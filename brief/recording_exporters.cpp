/*
 * Turns the fixed table of recording kinds into entries of the export list, one for each row. An
 * entry's run function builds the recording options from the export context, has recordBoard make
 * the whole file in memory and hands the bytes back with a name and type. Cancelling and failure
 * leave by exception, so a returned result always carries data.
 */
#include "brief/recording_exporters.h"

#include "brief/exporters.h"

namespace corvane::brief {

void registerRecordingExporters(ExporterRegistry& registry) {
    for (const RecordingExporter& r : kRecordingExporters) {
        Exporter e;
        e.id = std::string(r.id);
        e.label = std::string(r.label);
        e.description = std::string(r.description);
        e.icon = r.kind == RecordingKind::Gif ? "play" : "brief";
        e.order = r.order;
        e.options.push_back({std::string(r.optionKey), std::string(r.optionLabel), {}});
        e.drawsMap = true;
        e.records = r.records;
        e.run = [r](const ExportContext& context) {
            RecordingOptions o;
            o.kind = r.kind;
            o.slow = context.option(std::string(r.optionKey));
            o.symbols = context.symbols;
            bool cancelled = false;
            // Holds references to context and to the local flag, so it must not be kept after this
            // run ends.
            o.progress = [&context, &cancelled](std::size_t done, std::size_t total) {
                context.report(total ? static_cast<double>(done) / static_cast<double>(total) : 0);
                cancelled = context.progress && context.progress->cancelled();
                return !cancelled;
            };
            // The recorder draws its own picture of the base map when given none.
            RecordingResult made = recordBoard(context.board, QImage(), o);
            // Tested before the bytes: a cancelled recording has none either and would be shown as
            // a failure.
            if (made.cancelled || cancelled) throw ExportCancelled();
            if (made.bytes.empty()) throw ExportError(made.error.empty() ? "The recording could not be made." : made.error);
            ExportResult out;
            out.name = recordingFileName(context.board, r.kind);
            out.type = {std::string(r.fileType), std::string(r.mime), {std::string(r.extension)}};
            out.data = std::move(made.bytes);
            out.message = std::string(r.notice);
            return out;
        };
        registry.registerExporter(std::move(e));
    }
}

}  // namespace corvane::brief
