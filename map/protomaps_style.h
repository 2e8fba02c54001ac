#pragma once
// The layers of the Protomaps schema's light style (English labels, source `pack`), generated at
// build time from the pinned npm package by tools/gen_pack_style.cjs.

namespace corvane::map::world {

// A JSON list of style layers.
const char* protomapsLightLayers();
const char* protomapsVersion();

}  // namespace corvane::map::world
