#pragma once
// The exchange formats and the board file in the program's list of exporters: GeoJSON (30), the
// board file (40) and the overlays KML, KMZ, GPX, NVG and MilX (50–54).

#include "brief/exporters.h"

namespace corvane::brief {

void registerExchangeExporters(ExporterRegistry& registry);

}  // namespace corvane::brief
