/*
 * Supplies a base map's status text.
 */
#include "map/view/base_map.h"

namespace corvane::map {

std::string BaseMap::statusLine() const {
    // An empty answer still replaces the default.
    if (status) return status();
    return name + " · works offline";
}

}  // namespace corvane::map
