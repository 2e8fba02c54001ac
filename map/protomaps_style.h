#pragma once
// The layers of the Protomaps schema's light style (English labels, source `pack`), generated at
// build time from the pinned npm package by tools/gen_pack_style.cjs.

namespace corvane::map::world {

// A JSON list of style layers.
const char* protomapsLightLayers();
const char* protomapsVersion();

// Resources of the map packs library: the real map data's credits and licences, and the notice of
// the package the pack style comes from.
inline constexpr const char* kMapDataNoticeResource = ":/map/map-data-NOTICE.txt";
inline constexpr const char* kPackStyleNoticeResource = ":/map/pack-style-NOTICE.txt";

}  // namespace corvane::map::world
