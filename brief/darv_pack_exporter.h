#pragma once
// The "Darv Pack" exporter: the board, a snapshot of its base map, its symbols drawn in advance
// and the viewer program, all in one HTML file.

#include <string>

#include "brief/exporters.h"

namespace corvane::brief {

void registerDarvPackExporter(ExporterRegistry& registry);

// The viewer program and its style sheet as built into the program's resources; empty when the
// build has none.
std::string darvViewerScript();
std::string darvViewerStyle();

}  // namespace corvane::brief
