#pragma once
// Every exporter the program has, registered once into a registry (the window's start-up and
// the command line call this). A new exporter's library adds its register call here.

#include "brief/exporters.h"

namespace corvane::brief {

void registerBuiltInExporters(ExporterRegistry& registry = exporters());

}  // namespace corvane::brief
