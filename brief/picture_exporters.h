#pragma once
// The exporters that draw the map: "Picture" (PNG), "Print to scale" (the PDF map sheet) and
// "PowerPoint" (slides). Their runs draw on the export worker thread.

#include <string>

#include "brief/exporters.h"

namespace corvane::brief {

void registerPictureExporters(ExporterRegistry& registry);

// The slide package as a zip of stored entries; throws ExportError when it cannot be made.
std::string zipStored(const std::vector<std::pair<std::string, std::string>>& entries);

// The footer's right-hand text: "Corvane · {format prefix in lower case} {centre in that format}".
std::string footerReference(const map::BaseMap* map, const geo::Position& centre);

}  // namespace corvane::brief
