#pragma once
// Symbol pictures for the views: one cache per standard in front of the renderer, the picture in
// a box for panels and lists, the builder's picture, and the placeholder when a symbol cannot be
// drawn (yet). UI thread only.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "symbols/symbol_picture.h"
#include "symbols/symbol_renderer.h"

#include <QMetaObject>

#include <unordered_set>
#include <vector>

class QImage;

namespace corvane::symbols {

class SymbolWorkers;

class SymbolPictures {
public:
    static constexpr std::size_t kCacheLimit = 4000;
    static constexpr double kMapSize = 30;

    explicit SymbolPictures(SymbolRenderer* renderer) : renderer_(renderer) {}
    ~SymbolPictures();
    SymbolPictures(const SymbolPictures&) = delete;
    SymbolPictures& operator=(const SymbolPictures&) = delete;

    // The picture of a unit at map size under the given standard, through the cache.
    SymbolPicture symbols(const UnitSymbolInput& unit, Standard standard);
    // The SVG text scaled to fit a size x size box.
    std::string symbolPicture(const UnitSymbolInput& unit, double size, Standard standard);
    // Drawn directly at the renderer size; the placeholder (centred on its anchor) on failure
    // or for a letter code before the letter icon sets are there.
    SymbolPicture builderPicture(const std::string& code, double size, Standard standard);

    // The standard views draw with when they do not name one: the `symbols.standard` setting,
    // handed in by whoever owns the settings. Changing it changes the generation.
    Standard standard() const { return standard_; }
    void setStandard(Standard standard);
    SymbolPicture symbols(const UnitSymbolInput& unit) { return symbols(unit, standard_); }
    std::string symbolPicture(const UnitSymbolInput& unit, double size) { return symbolPicture(unit, size, standard_); }
    SymbolPicture builderPicture(const std::string& code, double size) { return builderPicture(code, size, standard_); }

    // Changes whenever what every symbol looks like may have changed (letter sets arriving, the
    // standard changing), so that views can tell they must redraw.
    unsigned generation() const { return generation_; }
    std::size_t cachedCount(Standard standard) const;
    // Called when the letter icon sets arrive or the renderer changes.
    void invalidate();

    // Number codes not seen before are drawn by the workers: until they answer, the placeholder
    // stands in (not cached), and `arrived` is called once every asked-for symbol is in the cache,
    // so a view redraws once with all of them. Without workers every miss is drawn at once.
    void setWorkers(SymbolWorkers* workers, std::function<void()> arrived);
    std::size_t waiting() const { return waiting_[0].size() + waiting_[1].size(); }

private:
    bool lettersAvailable();
    SymbolRenderer* renderer_;
    Standard standard_ = Standard::App6;
    std::unordered_map<std::string, SymbolPicture> cache_[2];
    std::unordered_set<std::string> waiting_[2];
    SymbolWorkers* workers_ = nullptr;
    std::function<void()> arrived_;
    std::vector<QMetaObject::Connection> connections_;
    unsigned generation_ = 0;
    void store(std::unordered_map<std::string, SymbolPicture>& cache, const std::string& key, SymbolPicture picture);
};

// Pixels of an SVG picture, drawn with QtSvg at the given scale.
QImage renderSvg(const std::string& svg, double width, double height, double scale = 1);

}  // namespace corvane::symbols
