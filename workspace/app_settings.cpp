/*
 * Describes the map settings to the registry and adapts the board's storage to the text-based
 * store that the symbol lists use. Registration copies keys, labels and defaults from the map's
 * own setting types, so they are defined in one place. The store converts between JSON text on the
 * caller's side and parsed values on the storage side.
 */
#include "workspace/app_settings.h"
#include "widgets/qt_text.h"

#include <QtDebug>

#include "core/json_parse.h"
#include "core/json_write.h"
#include "board/library_db.h"
#include "board/settings_registry.h"
#include "map/map_settings.h"

namespace corvane::board::ui {

namespace {

using widgets::qs;
json::Value text(std::string_view s) { return json::Value(std::string(s)); }

Setting toggle(std::string_view key, std::string_view label, std::string_view description, bool defaultValue) {
    Setting s{qs(key), qs(label), qs(description), defaultValue, {}};
    s.ui.kind = SettingUi::Kind::Toggle;
    return s;
}

}  // namespace

void registerAppSettings(SettingsRegistry& settings) {
    using map::CoordinatesSetting;
    Setting coordinates{qs(CoordinatesSetting::key),
                        qs(CoordinatesSetting::label),
                        qs(CoordinatesSetting::description),
                        text(CoordinatesSetting::defaultValue),
                        {}};
    coordinates.ui.kind = SettingUi::Kind::Choice;
    // The options follow the order of the choices in the map's setting; each pairs the stored
    // value with the label.
    for (const auto& c : CoordinatesSetting::choices) coordinates.ui.options.push_back({text(c.value), qs(c.label)});
    settings.registerSetting(coordinates);

    using map::GridSetting;
    settings.registerSetting(toggle(GridSetting::key, GridSetting::label, GridSetting::description, GridSetting::defaultValue));
}

void StorageKeyValueStore::read(std::string_view key, ReadDone done) {
    storage_.get(std::string(key),
                 [done = std::move(done), key = std::string(key)](std::optional<json::Value> value, StoreError error) {
                     if (!error.empty())
                         qWarning().noquote() << "Could not read" << QString::fromStdString(key) << QString::fromStdString(error);
                     // A failed read and a key never stored look the same to the caller: no value.
                     // The failure alone is logged.
                     if (!error.empty() || !value) {
                         done(std::nullopt);
                         return;
                     }
                     done(json::write(*value));
                 });
}

void StorageKeyValueStore::write(std::string_view key, std::string_view jsonText) {
    // The lists are stored as values (a list of texts), not as text holding JSON.
    auto value = json::parse(jsonText);
    // Text that does not parse is dropped and the stored value stays as it was.
    if (!value) return;
    storage_.set(std::string(key), *value, [key = std::string(key)](StoreError error) {
        if (!error.empty())
            qWarning().noquote() << "Could not store" << QString::fromStdString(key) << QString::fromStdString(error);
    });
}

}  // namespace corvane::board::ui
