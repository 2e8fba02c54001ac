#include "graphics/ui/graphics_screens.h"
#include "widgets/qt_text.h"

#include "board/settings_registry.h"
#include "graphics/graphics_settings.h"

namespace corvane::graphics::ui {

namespace {

using widgets::qs;

}  // namespace

void mountGraphicsScreens(board::ScreenHost& host) {
    board::SettingsRegistry& settings = host.settings();
    board::Setting snap{
        qs(SnapSetting::key), qs(SnapSetting::label), qs(SnapSetting::description), json::Value(SnapSetting::defaultValue), {}};
    snap.ui.kind = board::SettingUi::Kind::Toggle;
    settings.registerSetting(snap);
    // The presets are the JSON text of the list; an empty text means the defaults.
    settings.registerSetting({qs(RangePresetsSetting::key), qs(RangePresetsSetting::label), {}, json::Value(std::string()), {}});
    // The graphics palette's recent types, written as they are used.
    settings.registerSetting(
        {qs(RecentGraphicsSetting::key), qs(RecentGraphicsSetting::label), {}, json::Value(std::string()), {}});
}

std::vector<RangePreset> rangePresets(const board::SettingsRegistry& settings) {
    const json::Value v = settings.value(qs(RangePresetsSetting::key));
    return graphics::rangePresets(v.isString() ? std::optional<std::string>(v.asString()) : std::nullopt);
}

void saveRangePresets(board::SettingsRegistry& settings, const std::vector<RangePreset>& presets) {
    settings.set(qs(RangePresetsSetting::key), json::Value(graphics::saveRangePresets(presets)));
}

}  // namespace corvane::graphics::ui
