/*
 * Keeps setting definitions apart from their current values. values_ holds only what was set or
 * loaded, and reads fall back to the definition's default. set also writes to storage_ when there
 * is one, while load feeds stored entries through applyStored, which writes nothing back. Register
 * definitions before loading, since stored types are checked against their defaults.
 */
#include "board/settings_registry.h"

#include "board/library_db.h"

namespace corvane::board {

SettingsRegistry::SettingsRegistry(QObject* parent) : QObject(parent) {}

void SettingsRegistry::registerSetting(Setting setting) {
    for (auto& s : settings_)
        if (s.key == setting.key) {
            // Replaces the definition in place; a value already held in values_ stays.
            s = std::move(setting);
            return;
        }
    settings_.push_back(std::move(setting));
}

const Setting* SettingsRegistry::find(const QString& key) const {
    for (auto& s : settings_)
        if (s.key == key) return &s;
    return nullptr;
}

// A key with neither a value nor a definition yields a default-constructed json::Value.
json::Value SettingsRegistry::value(const QString& key) const {
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (auto* s = find(key)) return s->defaultValue;
    return {};
}

QString SettingsRegistry::textValue(const QString& key) const {
    return QString::fromStdString(std::string(value(key).stringOr("")));
}

void SettingsRegistry::set(const QString& key, json::Value v) {
    auto it = values_.find(key);
    // Compares with values_ alone, so first setting a value equal to the default still signals and
    // stores it.
    if (it != values_.end() && it->second == v) return;
    values_[key] = v;
    emit changed(key);
    if (storage_) storage_->set("settings/" + key.toStdString(), v, [](StoreError) {});
}

void SettingsRegistry::applyStored(const std::vector<std::pair<std::string, json::Value>>& entries) {
    for (auto& [key, v] : entries) {
        QString k = QString::fromStdString(key);
        // A stored text for view.glassOpacity, whose default is the number 50, is skipped.
        // Unregistered keys and null defaults accept any type.
        if (auto* s = find(k); s && !s->defaultValue.isNull() && s->defaultValue.type() != v.type()) continue;
        values_[k] = v;
        emit changed(k);
    }
}

void SettingsRegistry::load(std::function<void()> done) {
    if (!storage_) {
        // Without storage done runs before load returns; otherwise it waits for the listing's
        // answer.
        if (done) done();
        return;
    }
    storage_->list("settings/", [this, done = std::move(done)](std::vector<StoreEntry> entries, StoreError) {
        std::vector<std::pair<std::string, json::Value>> stored;
        // 9 is the length of "settings/": "settings/view.glassOpacity" becomes
        // "view.glassOpacity".
        for (auto& e : entries) stored.emplace_back(e.key.substr(9), e.value);
        applyStored(stored);
        if (done) done();
    });
}

void registerWorkspaceSettings(SettingsRegistry& settings) {
    Setting glass{QStringLiteral("view.frostedGlass"),
                  QStringLiteral("Frosted glass"),
                  QStringLiteral("Blur the map behind the floating bars."),
                  true,
                  {}};
    glass.ui.kind = SettingUi::Kind::Toggle;
    settings.registerSetting(glass);
    Setting opacity{QStringLiteral("view.glassOpacity"), QStringLiteral("Glass opacity"), {}, 50, {}};
    opacity.ui.kind = SettingUi::Kind::Range;
    // The default of 50 lies on a step: 30 plus four steps of 5.
    opacity.ui.min = 30;
    opacity.ui.max = 95;
    opacity.ui.step = 5;
    opacity.ui.unit = QStringLiteral("%");
    opacity.ui.when = QStringLiteral("view.frostedGlass");
    settings.registerSetting(opacity);
}

}  // namespace corvane::board
