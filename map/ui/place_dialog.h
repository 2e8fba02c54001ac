#pragma once
// "Find a place": a field for a place name or a position in any of the program's formats, the
// results as they come, Enter for the first. Searches run off the interface thread (the first one
// loads the place index); a list is shown only while the field still holds the text it answers.

#include <QString>
#include <QWidget>

#include <functional>

#include "map/place_result.h"
#include "map/place_search.h"

namespace corvane::map::ui {

struct PlaceDialogActions {
    // The open map's own search (none: only typed positions are found). Runs on a worker thread.
    PlaceSearch search;
    // A result was chosen: the caller pins it and flies there; the dialog closes.
    std::function<void(const PlaceResult&)> choose;
    std::function<void()> close;
};

inline constexpr const char* kPlaceHint = "Try \u201cSalisbury, United Kingdom\u201d or \u201c51.07, -1.80\u201d.";
inline constexpr const char* kPlaceSearching = "Searching\u2026";
inline constexpr const char* kPlaceNoMatch = "No match. Try a nearby town or coordinates.";
inline constexpr const char* kPlaceFooter =
    "Town and city names from GeoNames (CC BY 4.0) and your offline maps. Searches stay on this device.";

QWidget* placeDialog(PlaceDialogActions actions);

// The line under a result's name: "{detail} · {lat}, {lon}" (4 decimals).
QString placeResultLine(const PlaceResult& result);

}  // namespace corvane::map::ui
