/*
 * Fills a registry by running the four groups' register functions in turn.
 */
#include "brief/export_builtin.h"

#include "brief/darv_pack_exporter.h"
#include "brief/exchange_exporters.h"
#include "brief/picture_exporters.h"
#include "brief/recording_exporters.h"

namespace corvane::brief {

void registerBuiltInExporters(ExporterRegistry& registry) {
    static bool done = false;
    // Only the program's own registry is guarded against a second fill; another registry is filled
    // on each call.
    if (done && &registry == &exporters()) return;
    if (&registry == &exporters()) done = true;
    registerPictureExporters(registry);
    registerRecordingExporters(registry);
    registerExchangeExporters(registry);
    registerDarvPackExporter(registry);
}

}  // namespace corvane::brief
