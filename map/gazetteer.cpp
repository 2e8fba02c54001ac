#include "map/gazetteer.h"
#include "core/text.h"

#include <QFile>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <charconv>
#include <climits>
#include <cstring>
#include <cmath>
#include <map>

#include "map/engine/gzip.h"
#include "map/place_text.h"

namespace corvane::map {

namespace {

std::optional<double> number(std::string_view s) {
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}


bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// A word after the first starts with `part`: "upper marsh" for "marsh", not "saltmarsh".
bool laterWordStarts(std::string_view name, std::string_view part) {
    for (std::size_t at = name.find(part, 1); at != std::string_view::npos; at = name.find(part, at + 1))
        if (name[at - 1] == ' ') return true;
    return false;
}

}  // namespace

std::string countryName(std::string_view code) {
    const QString c = QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
    const QLocale::Territory territory = QLocale::codeToTerritory(c);
    if (territory == QLocale::AnyTerritory) return std::string(code);
    return QLocale::territoryToString(territory).toStdString();
}

std::optional<std::vector<GazetteerEntry>> parseGazetteer(std::string_view text, std::string* error) {
    std::vector<GazetteerEntry> out;
    out.reserve(72000);
    std::map<std::string, std::pair<std::string, std::string>, std::less<>> countries;  // code -> name, region
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        std::array<std::string_view, 5> field;
        std::size_t count = 0;
        std::string_view rest = line;
        while (count < field.size()) {
            const std::size_t tab = rest.find('\t');
            field[count++] = rest.substr(0, tab);
            if (tab == std::string_view::npos) {
                rest = {};
                break;
            }
            rest = rest.substr(tab + 1);
        }
        const auto lon = count == 5 ? number(field[3]) : std::nullopt;
        const auto lat = count == 5 ? number(field[4]) : std::nullopt;
        if (count != 5 || !rest.empty() || field[0].empty() || field[2].size() != 2 || !lon || !lat || std::abs(*lon) > 180 ||
            std::abs(*lat) > 90) {
            if (error) *error = "Line " + std::to_string(lineNumber) + " of the place index is damaged";
            return std::nullopt;
        }
        auto known = countries.find(field[2]);
        if (known == countries.end()) {
            const std::string name = countryName(field[2]);
            known =
                countries.emplace(std::string(field[2]), std::make_pair(name, foldPlaceText(name + " " + std::string(field[2]))))
                    .first;
        }
        GazetteerEntry e;
        e.name = std::string(field[0]);
        e.country = known->second.first;
        e.local = foldPlaceText(e.name);
        if (!field[1].empty()) e.alias = foldPlaceText(field[1]);
        e.region = known->second.second;
        e.lon = *lon;
        e.lat = *lat;
        out.push_back(std::move(e));
    }
    if (out.empty()) {
        if (error) *error = "The place index is empty";
        return std::nullopt;
    }
    return out;
}

Gazetteer::Gazetteer(Reader reader) : reader_(std::move(reader)) {}

Gazetteer& Gazetteer::shipped() {
    static Gazetteer instance([](std::string* error) -> std::optional<std::string> {
        QFile file(QString::fromLatin1(kGazetteerResource));
        if (!file.open(QIODevice::ReadOnly)) {
            if (error) *error = file.errorString().toStdString();
            return std::nullopt;
        }
        const QByteArray bytes = file.readAll();
        return bytes.toStdString();
    });
    return instance;
}

// The entries, and their folded names and plain spellings laid end to end ("\nname\nname\n"), so
// that a search finds its candidates with a few fast scans instead of comparing every entry.
struct Gazetteer::Index {
    std::vector<GazetteerEntry> entries;
    std::string locals;
    std::string aliases;
    std::vector<std::uint32_t> localStart;  // offset of each entry's name; one more at the end
    std::vector<std::uint32_t> aliasStart;

    explicit Index(std::vector<GazetteerEntry> list) : entries(std::move(list)) {
        for (const GazetteerEntry& e : entries) {
            locals += '\n';
            localStart.push_back(static_cast<std::uint32_t>(locals.size()));
            locals += e.local;
            aliases += '\n';
            aliasStart.push_back(static_cast<std::uint32_t>(aliases.size()));
            aliases += e.alias;
        }
        locals += '\n';
        aliases += '\n';
        localStart.push_back(static_cast<std::uint32_t>(locals.size()));
        aliasStart.push_back(static_cast<std::uint32_t>(aliases.size()));
    }

    // Walks, in file order, the entries whose text holds `needle` (which may begin with the line
    // break before a name, or a space inside one).
    class Scan {
    public:
        // Starts at entry `first`.
        Scan(const std::string& text, const std::vector<std::uint32_t>& starts, std::string needle, std::uint32_t first = 0)
            : text_(&text), starts_(&starts), needle_(std::move(needle)) {
            if (first + 1 < starts_->size()) advance((*starts_)[first] - 1);
        }
        static constexpr std::uint32_t kEnd = UINT32_MAX;
        std::uint32_t entry() const { return entry_; }
        // Moves past the current entry.
        void next() {
            if (entry_ != kEnd) advance((*starts_)[entry_ + 1] - 1);
        }

    private:
        const std::string* text_;
        const std::vector<std::uint32_t>* starts_;
        std::string needle_;
        std::uint32_t entry_ = kEnd;
        void advance(std::size_t from) {
            entry_ = kEnd;
            if (from >= text_->size()) return;
            const void* hit = memmem(text_->data() + from, text_->size() - from, needle_.data(), needle_.size());
            if (!hit) return;
            // A leading line break belongs to the name after it.
            const auto at =
                static_cast<std::uint32_t>(static_cast<const char*>(hit) - text_->data()) + (needle_.front() == '\n' ? 1 : 0);
            const auto after = std::upper_bound(starts_->begin(), starts_->end(), at);
            entry_ = static_cast<std::uint32_t>(after - starts_->begin()) - 1;
        }
    };
};

std::shared_ptr<const Gazetteer::Index> Gazetteer::index(std::string* error) const {
    // One load at a time; whoever waits here gets that load's outcome or tries once more.
    std::lock_guard lock(mutex_);
    if (index_) return index_;
    std::string why;
    auto compressed = reader_ ? reader_(&why) : std::nullopt;
    if (compressed) {
        auto text = engine::inflate(*compressed, &why);
        if (text) {
            auto parsed = parseGazetteer(*text, &why);
            if (parsed) index_ = std::make_shared<const Index>(std::move(*parsed));
        }
    }
    if (!index_ && error) *error = why;
    return index_;
}

bool Gazetteer::load(std::string* error) const { return index(error) != nullptr; }

bool Gazetteer::loaded() const {
    std::lock_guard lock(mutex_);
    return index_ != nullptr;
}

std::size_t Gazetteer::size() const {
    std::lock_guard lock(mutex_);
    return index_ ? index_->entries.size() : 0;
}

Gazetteer::Outcome Gazetteer::search(std::string_view text, int limit) const {
    Outcome outcome;
    const std::string folded = foldPlaceText(text);
    const std::string_view all(folded);
    const std::size_t comma = all.find(',');
    const std::string_view name = text::trimmedAscii(all.substr(0, comma));
    const std::string_view region =
        comma == std::string_view::npos ? std::string_view() : text::trimmedAscii(all.substr(comma + 1));
    if (characterCount(name) < 2 || limit <= 0) return outcome;

    const auto idx = index(nullptr);
    if (!idx) {
        outcome.error = std::string(kPlaceIndexUnavailable);
        return outcome;
    }
    // Candidates, in file order: a name or plain spelling starting with the query, or a later word
    // of the name starting with it. Line breaks never occur inside a name, so no scan matches
    // across entries.
    // Once the prefix bucket is full only equal names can still be kept, and those are found by
    // scanning for the whole name; once the later-word bucket is full its scan stops.
    const std::string part(name);
    std::vector<Index::Scan> scans{Index::Scan(idx->locals, idx->localStart, "\n" + part),
                                   Index::Scan(idx->aliases, idx->aliasStart, "\n" + part)};
    std::optional<Index::Scan> laterWords(Index::Scan(idx->locals, idx->localStart, " " + part));
    bool exactOnly = false;
    const std::size_t cap = static_cast<std::size_t>(limit);
    std::array<std::vector<const GazetteerEntry*>, 3> bucket;
    for (;;) {
        std::uint32_t i = laterWords ? laterWords->entry() : Index::Scan::kEnd;
        for (const auto& scan : scans) i = std::min(i, scan.entry());
        if (i == Index::Scan::kEnd) break;
        for (auto& scan : scans)
            if (scan.entry() == i) scan.next();
        if (laterWords && laterWords->entry() == i) laterWords->next();
        const GazetteerEntry& e = idx->entries[i];
        int rank;
        if (e.local == name || (!e.alias.empty() && e.alias == name)) rank = 0;
        else if (startsWith(e.local, name) || (!e.alias.empty() && startsWith(e.alias, name))) rank = 1;
        else if (laterWordStarts(e.local, name)) rank = 2;
        else continue;
        auto& b = bucket[static_cast<std::size_t>(rank)];
        if (b.size() >= cap) continue;
        if (!region.empty() && e.region.find(region) == std::string::npos) continue;
        b.push_back(&e);
        // With every bucket full the rest of the walk could change nothing.
        if (bucket[0].size() >= cap && bucket[1].size() >= cap && bucket[2].size() >= cap) break;
        if (bucket[2].size() >= cap) laterWords.reset();
        if (bucket[1].size() >= cap && !exactOnly) {
            exactOnly = true;
            scans = {Index::Scan(idx->locals, idx->localStart, "\n" + part + "\n", i + 1),
                     Index::Scan(idx->aliases, idx->aliasStart, "\n" + part + "\n", i + 1)};
        }
    }
    for (const auto& b : bucket)
        for (const GazetteerEntry* e : b) {
            if (outcome.results.size() >= cap) break;
            outcome.results.push_back({e->name, e->country + " \u00b7 GeoNames", {e->lon, e->lat}, kDefaultPlaceZoom});
        }
    return outcome;
}

}  // namespace corvane::map
