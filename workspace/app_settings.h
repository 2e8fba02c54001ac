#pragma once
// The settings the maps keep in the settings store, registered for the
// settings dialog, and typed readers over them; and the starred and recent symbol lists kept in
// the local board database.

#include <string_view>
#include <vector>

#include "symbols/search.h"
#include "symbols/sidc.h"

namespace corvane::board {
class BoardStorage;
class SettingsRegistry;
}  // namespace corvane::board

namespace corvane::board::ui {

// Registers the map coordinates and the kilometre grid. The symbol standard and the graphics'
// settings are their own screens' (symbols/ui, graphics/ui), mounted before these.
void registerAppSettings(SettingsRegistry& settings);

// The symbol lists' store over the local board database. Reads answer on the interface thread on
// a later turn of its loop; a read that fails answers nothing, a write that fails is ignored
// (logged), as settings writes are.
class StorageKeyValueStore final : public symbols::KeyValueStore {
public:
    explicit StorageKeyValueStore(BoardStorage& storage) : storage_(storage) {}
    void read(std::string_view key, ReadDone done) override;
    void write(std::string_view key, std::string_view jsonText) override;

private:
    BoardStorage& storage_;
};

}  // namespace corvane::board::ui
