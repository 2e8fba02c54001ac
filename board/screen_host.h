#pragma once
// What the workspace hands each subsystem's screens when it mounts them: the registries they add
// their commands, dialogs, settings and search sources to, the open board's store, and the few rules of the
// workspace that commands share. The workspace owns everything behind it and outlives every
// screen it mounts, so a screen may keep the reference.

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "board/search_source.h"
#include "core/geo.h"

namespace corvane::symbols {
class SymbolLists;
}

namespace corvane::board {

class BoardStorage;
class BoardStore;
class CommandRegistry;
class SettingsRegistry;

namespace ui {
class OverlayStack;
}

class ScreenHost {
public:
    virtual ~ScreenHost() = default;

    virtual CommandRegistry& commands() = 0;
    virtual SettingsRegistry& settings() = 0;
    virtual BoardStore& store() = 0;
    // The window's stack of dialogs and menus; a dialog registered here opens by its id.
    virtual ui::OverlayStack& dialogs() = 0;

    // A board is open on the editor screen.
    virtual bool inEditor() const = 0;
    // A board is open on the editor screen and may be edited (brief mode is off).
    virtual bool editorEditing() const = 0;

    // Adds a source to the top bar's search box; a source with the same id replaces the earlier.
    virtual void addSearchSource(SearchSource source) = 0;

    // One notice at a time, as every outcome is told.
    virtual void showNotice(const QString& message, const QString& actionLabel = {}, std::function<void()> action = {}) = 0;

    // A widget laid over the map board, stacked by order; it places itself (the board takes it).
    // Where there is no map board the host deletes it.
    virtual void addBoardOverlay(const QString& id, int order, QWidget* overlay) {
        (void)id, (void)order;
        delete overlay;
    }
    // The stored starred and recent symbols; nothing where the host keeps none.
    virtual symbols::SymbolLists* symbolLists() { return nullptr; }
    // The platform's save dialog: `done` says whether it was saved (and under which name), or why not.
    virtual void saveFile(const QString& name, const QString& typeName, const QString& mime, const QString& extension,
                          const QByteArray& bytes, std::function<void(bool saved, QString error)> done) {
        (void)name, (void)typeName, (void)mime, (void)extension, (void)bytes;
        done(false, QStringLiteral("Saving is not available here."));
    }
    // The platform's open and save dialogs for work that streams the file itself (offline map
    // packs run to gigabytes): they answer the chosen path (granted), none when cancelled, or an
    // error. `extensions` carry their leading ".".
    using PathDone = std::function<void(std::optional<QString> path, QString error)>;
    virtual void pickOpenPath(const QString& typeName, const QString& mime, const QStringList& extensions, PathDone done) {
        (void)typeName, (void)mime, (void)extensions;
        done(std::nullopt, QStringLiteral("Opening files is not available here."));
    }
    virtual void pickSavePath(const QString& name, const QString& typeName, const QString& mime, const QString& extension,
                              PathDone done) {
        (void)name, (void)typeName, (void)mime, (void)extension;
        done(std::nullopt, QStringLiteral("Saving is not available here."));
    }
    // The local board database, for the few records screens keep there ("maps/hint-seen"); none
    // where the host keeps none.
    virtual BoardStorage* localStorage() { return nullptr; }
    // The platform's clipboard; null where there is none (copies then fall back to a dialog).
    virtual QClipboard* clipboard() { return QGuiApplication::clipboard(); }
    // The map's centre, for a unit brought back without an earlier position.
    virtual std::optional<geo::Position> mapCentre() const { return std::nullopt; }
    // A position as the map writes it, its format's prefix first ("Grid 4530 3370"); nothing
    // while there is no map.
    virtual std::optional<QString> formatPosition(const geo::Position& at) const {
        (void)at;
        return std::nullopt;
    }
};

}  // namespace corvane::board
