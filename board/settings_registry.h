#pragma once
// Settings: observable values under dotted keys, kept in the local board database under
// "settings/" + key. A failed write is ignored: the setting still applies until the program closes.

#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

#include "core/json.h"

namespace corvane::board {

class BoardStorage;

struct SettingOption {
    json::Value value;
    QString label;
};

struct SettingUi {
    enum class Kind { Toggle, Range, Choice, Text, None };
    Kind kind = Kind::None;
    double min = 0, max = 0, step = 1;
    QString unit;
    QString when;  // key of a toggle that must be on for a range to show
    std::vector<SettingOption> options;
    QString placeholder;
};

struct Setting {
    QString key;
    QString label;
    QString description;
    json::Value defaultValue;
    SettingUi ui;
};

class SettingsRegistry : public QObject {
    Q_OBJECT
public:
    explicit SettingsRegistry(QObject* parent = nullptr);

    void setStorage(BoardStorage* storage) { storage_ = storage; }
    // Registering a key again replaces it in place.
    void registerSetting(Setting setting);
    const std::vector<Setting>& settings() const { return settings_; }
    const Setting* find(const QString& key) const;

    // The current value: what was set or stored, else the registered default, else null.
    json::Value value(const QString& key) const;
    bool boolValue(const QString& key) const { return value(key).asBool(); }
    double numberValue(const QString& key) const { return value(key).asNumber(); }
    QString textValue(const QString& key) const;
    // Takes effect at once and is written to storage.
    void set(const QString& key, json::Value v);

    // Reads every stored "settings/" key; calls done when applied. A stored value whose type
    // differs from the registered default's is ignored; unregistered keys are taken as stored.
    void load(std::function<void()> done = {});
    // Applies stored entries (what load does with the storage's answer).
    void applyStored(const std::vector<std::pair<std::string, json::Value>>& entries);

signals:
    void changed(const QString& key);

private:
    BoardStorage* storage_ = nullptr;
    std::vector<Setting> settings_;
    std::map<QString, json::Value> values_;
};

// The workspace's own settings (frosted glass and its opacity).
void registerWorkspaceSettings(SettingsRegistry& settings);

}  // namespace corvane::board
