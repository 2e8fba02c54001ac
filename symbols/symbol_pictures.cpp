/*
 * Answers requests for symbol pictures from a cache per standard and fills the misses, either at
 * once through the renderer or later through the workers. A miss sent to the workers is noted in
 * waiting_ and answered with the placeholder; the drawn signal moves it into the cache, and the
 * idle signal raises the generation and calls arrived_ so views ask again. Loading the letter sets
 * empties caches and waiting lists together. renderSvg() stands apart and turns SVG text into
 * pixels.
 */
#include "symbols/symbol_pictures.h"
#include "symbols/symbol_workers.h"

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace corvane::symbols {

namespace {

RenderOptions optionsFor(const UnitSymbolInput& unit, double size, Standard standard) {
    RenderOptions o;
    o.size = size;
    o.standard = standard;
    // Keys outside the fixed list are dropped, so the options cannot supply a second
    // uniqueDesignation or higherFormation beside the two added below.
    for (const auto& [k, v] : unit.mods)
        if (isModifierOptionKey(k)) o.texts.emplace_back(k, v);
    if (!unit.designation.empty()) o.texts.emplace_back("uniqueDesignation", capText(unit.designation));
    if (!unit.higher.empty()) o.texts.emplace_back("higherFormation", capText(unit.higher));
    return o;
}

}  // namespace

bool SymbolPictures::lettersAvailable() {
    // Dereferences renderer_ unchecked; callers must have tested it first.
    if (renderer_->lettersReady()) return true;
    // Load on first need; a failed load is tried again on the next letter code.
    if (renderer_->loadLetters()) {
        // Pictures cached before the letter sets arrived may look different now, so everything is
        // drawn anew.
        invalidate();
        return true;
    }
    return false;
}

SymbolPicture SymbolPictures::symbols(const UnitSymbolInput& unit, Standard standard) {
    auto& cache = cache_[standard == Standard::Std2525 ? 1 : 0];
    const std::string key = pictureCacheKey(unit);
    // Looked up before the renderer is tested, so cached pictures are served even while it is not
    // ready.
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (!renderer_ || !renderer_->ready()) return placeholderPicture();
    const bool number = isNumberSidc(trimmed(unit.sidc));
    // Returned without caching, as is the placeholder above, so the next call tries again. Any
    // text that is not a number code takes the letter path.
    if (!number && !lettersAvailable()) return placeholderPicture();
    const int which = standard == Standard::Std2525 ? 1 : 0;
    if (workers_ && number) {
        // insert() reports true only for a key not yet waiting, so repeated redraws submit a
        // symbol once. The tag is the cache index, '0' or '1', followed by the key, which lets the
        // answer find its cache.
        if (waiting_[which].insert(key).second)
            workers_->submit({std::to_string(which) + key, trimmed(unit.sidc), optionsFor(unit, kMapSize, standard)});
        return placeholderPicture();
    }
    auto picture = renderer_->render(trimmed(unit.sidc), optionsFor(unit, kMapSize, standard));
    // A failed drawing is cached as the placeholder, so it is not attempted again on each redraw.
    store(cache, key, picture ? *picture : placeholderPicture());
    return cache.at(key);
}

void SymbolPictures::store(std::unordered_map<std::string, SymbolPicture>& cache, const std::string& key, SymbolPicture picture) {
    // Zero counts as not yet hashed.
    if (!picture.svgHash) picture.svgHash = std::hash<std::string>{}(picture.svg);
    // The whole cache goes at the limit, not just the oldest entries. Because of this, key must
    // not refer to a string inside the cache.
    if (cache.size() >= kCacheLimit) cache.clear();
    cache.insert_or_assign(key, std::move(picture));
}

void SymbolPictures::setWorkers(SymbolWorkers* workers, std::function<void()> arrived) {
    // Without this, a second call would leave the old handlers connected beside the new ones.
    for (const auto& c : connections_) QObject::disconnect(c);
    connections_.clear();
    workers_ = workers;
    arrived_ = std::move(arrived);
    // Keys asked of the previous workers would otherwise block a new submission and keep waiting()
    // above zero.
    waiting_[0].clear();
    waiting_[1].clear();
    if (!workers_) return;
    connections_.push_back(QObject::connect(workers_, &SymbolWorkers::drawn, workers_,
                                            [this](const std::string& tagged, const std::optional<SymbolPicture>& picture) {
                                                const int which = tagged.empty() || tagged[0] != '1' ? 0 : 1;
                                                const std::string key = tagged.substr(1);
                                                // Dropped when the caches were emptied meanwhile (letter sets, a new renderer).
                                                if (waiting_[which].erase(key) == 0) return;
                                                store(cache_[which], key, picture ? *picture : placeholderPicture());
                                            }));
    connections_.push_back(QObject::connect(workers_, &SymbolWorkers::idle, workers_, [this] {
        // Keys still waiting mean the batch is not complete, so the views are not told yet.
        if (waiting() != 0) return;
        ++generation_;
        if (arrived_) arrived_();
    }));
}

SymbolPictures::~SymbolPictures() {
    // The handlers capture this, and the class is not a QObject, so Qt would not disconnect them
    // by itself.
    for (const auto& c : connections_) QObject::disconnect(c);
}

std::string SymbolPictures::symbolPicture(const UnitSymbolInput& unit, double size, Standard standard) {
    // One cached picture at map size serves every box size, since only the SVG's width and height
    // attributes change.
    return fitSvgToBox(symbols(unit, standard), size);
}

SymbolPicture SymbolPictures::builderPicture(const std::string& code, double size, Standard standard) {
    if (!renderer_ || !renderer_->ready()) return placeholderPicture();
    if (!isNumberSidc(trimmed(code)) && !renderer_->lettersReady()) {
        // Loading raises the generation on success; this call still returns the placeholder and a
        // later one draws the code.
        lettersAvailable();
        return placeholderPicture();
    }
    auto picture = renderer_->render(trimmed(code), optionsFor({code, "", "", {}}, size, standard));
    return picture ? *picture : placeholderPicture();
}

std::size_t SymbolPictures::cachedCount(Standard standard) const { return cache_[standard == Standard::Std2525 ? 1 : 0].size(); }

void SymbolPictures::setStandard(Standard standard) {
    // An unchanged standard must not raise the generation, or views would redraw for nothing.
    if (standard == standard_) return;
    // Each standard keeps its own cache, so switching back and forth redraws nothing twice.
    standard_ = standard;
    ++generation_;
}

void SymbolPictures::invalidate() {
    cache_[0].clear();
    cache_[1].clear();
    // Emptying the waiting lists lets the next request submit the same key again.
    waiting_[0].clear();
    waiting_[1].clear();
    ++generation_;
}

QImage renderSvg(const std::string& svg, double width, double height, double scale) {
    // Rounded up so that no edge is cut off, and at least one pixel: 45 x 30 at scale 1.5 gives an
    // image of 68 x 45.
    const int w = std::max(1, static_cast<int>(std::ceil(width * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(height * scale)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Clearing it also makes the early return for invalid SVG a
    // fully transparent image.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QByteArray::fromStdString(svg));
    if (!renderer.isValid()) return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Draws into the exact size, 67.5 wide in that example, so rounding up the image does not
    // stretch the symbol.
    renderer.render(&painter, QRectF(0, 0, width * scale, height * scale));
    return image;
}

}  // namespace corvane::symbols
