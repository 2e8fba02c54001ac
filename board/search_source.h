#pragma once
// A source of the top bar's search box ("Find a place, unit or grid reference"). Each subsystem
// registers its own through ScreenHost::addSearchSource; the box asks every source with the
// trimmed query, joins the answers in `order` and keeps the first 8.

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

namespace corvane::board {

// One row of the results pop-up.
struct SearchResult {
    QString title;   // shown in bold
    QString detail;  // shown under the title; may be empty
    QString icon;    // an icon name of the widget kit; may be empty
    QImage picture;  // a small symbol picture, shown instead of the icon when set
    // What choosing the row does; the box has closed its results and left the focus first.
    std::function<void()> run;
};

// The answer of a source that answers later: call it once, on the interface thread. `failed`
// true means the source failed: it contributes nothing and is logged.
using SearchDone = std::function<void(std::vector<SearchResult> results, bool failed)>;

struct SearchSource {
    QString id;       // "coordinates", "places", "items", "describe-unit" …; the same id replaces
    int order = 100;  // results of lower orders come first
    // The rows for a query (trimmed, never empty), answered now. A throw counts as a failure.
    std::function<std::vector<SearchResult>(const QString& query)> search;
    // Instead of `search`, for a source that answers later (a query superseded meanwhile is
    // dropped by the box).
    std::function<void(const QString& query, SearchDone done)> searchLater;
};

}  // namespace corvane::board
