#include "map/gazetteer.h"

#include <QFile>
#include <QLocale>
#include <QString>

#include <array>
#include <charconv>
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

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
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
        if (count != 5 || !rest.empty() || field[0].empty() || field[2].size() != 2 || !lon || !lat ||
            std::abs(*lon) > 180 || std::abs(*lat) > 90) {
            if (error) *error = "Line " + std::to_string(lineNumber) + " of the place index is damaged";
            return std::nullopt;
        }
        auto known = countries.find(field[2]);
        if (known == countries.end()) {
            const std::string name = countryName(field[2]);
            known = countries.emplace(std::string(field[2]), std::make_pair(name, foldPlaceText(name + " " + std::string(field[2])))).first;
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

std::shared_ptr<const std::vector<GazetteerEntry>> Gazetteer::entries(std::string* error) const {
    // One load at a time; whoever waits here gets that load's outcome or tries once more.
    std::lock_guard lock(mutex_);
    if (entries_) return entries_;
    std::string why;
    auto compressed = reader_ ? reader_(&why) : std::nullopt;
    if (compressed) {
        auto text = engine::inflate(*compressed, &why);
        if (text) {
            auto parsed = parseGazetteer(*text, &why);
            if (parsed) entries_ = std::make_shared<const std::vector<GazetteerEntry>>(std::move(*parsed));
        }
    }
    if (!entries_ && error) *error = why;
    return entries_;
}

bool Gazetteer::load(std::string* error) const { return entries(error) != nullptr; }

bool Gazetteer::loaded() const {
    std::lock_guard lock(mutex_);
    return entries_ != nullptr;
}

std::size_t Gazetteer::size() const {
    std::lock_guard lock(mutex_);
    return entries_ ? entries_->size() : 0;
}

Gazetteer::Outcome Gazetteer::search(std::string_view text, int limit) const {
    Outcome outcome;
    const std::string folded = foldPlaceText(text);
    const std::string_view all(folded);
    const std::size_t comma = all.find(',');
    const std::string_view name = trim(all.substr(0, comma));
    const std::string_view region = comma == std::string_view::npos ? std::string_view() : trim(all.substr(comma + 1));
    if (characterCount(name) < 2 || limit <= 0) return outcome;

    const auto list = entries(nullptr);
    if (!list) {
        outcome.error = std::string(kPlaceIndexUnavailable);
        return outcome;
    }
    const std::string laterWord = " " + std::string(name);
    const std::size_t cap = static_cast<std::size_t>(limit);
    std::array<std::vector<const GazetteerEntry*>, 3> bucket;
    for (const GazetteerEntry& e : *list) {
        int rank;
        if (e.local == name || (!e.alias.empty() && e.alias == name)) rank = 0;
        else if (startsWith(e.local, name) || (!e.alias.empty() && startsWith(e.alias, name))) rank = 1;
        else if (e.local.find(laterWord) != std::string::npos) rank = 2;
        else continue;
        auto& b = bucket[static_cast<std::size_t>(rank)];
        if (b.size() >= cap) continue;
        if (!region.empty() && e.region.find(region) == std::string::npos) continue;
        b.push_back(&e);
    }
    for (const auto& b : bucket)
        for (const GazetteerEntry* e : b) {
            if (outcome.results.size() >= cap) break;
            outcome.results.push_back({e->name, e->country + " \u00b7 GeoNames", {e->lon, e->lat}, kDefaultPlaceZoom});
        }
    return outcome;
}

}  // namespace corvane::map
