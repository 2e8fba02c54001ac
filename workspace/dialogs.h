#pragma once
// The dialogs of the workspace and the library: board details, settings, about, example boards,
// the phase dialog, the command palette and the board menu. Each builder returns the contents
// for OverlayStack::pushDialog (or a menu) and reports through callbacks.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/json.h"

namespace corvane::board {
class SettingsRegistry;
}

namespace corvane::board::ui {

class CommandHost;

// ---- board details ----
struct BoardDetails {
    QString name;
    QString sub;
    QString marking;
    QString colour;  // "#c8372d" and the like; empty for the default
};
// The board with the details applied: the trimmed name (the old title when empty), the trimmed
// subtitle, and the marking set, or removed when its text is empty.
json::Value applyBoardDetails(const json::Value& board, const BoardDetails& details);
QWidget* boardDetailsDialog(const json::Value& board, bool canChangeMap, const QString& mapName,
                            std::function<void(const BoardDetails&)> save, std::function<void()> changeMap,
                            std::function<void()> close);

// ---- settings ----
// The open map's credits for the Settings dialog: the text, the licence pages of the providers it
// names, and the licence notices of the map data (shown on request).
struct MapCredits {
    QString text;
    std::vector<std::pair<QString, QString>> links;  // label, address
    QString notices;
};
QWidget* settingsDialog(SettingsRegistry& settings, const MapCredits& mapCredits);

// ---- about ----
struct AboutRow {
    QString label;
    QString value;
};
// "Space used": below 1 MiB as KB (at least 1), below 1 GiB as MB (one decimal below 10 MiB),
// else GB with one decimal.
QString spaceUsedText(qint64 bytes);
QWidget* aboutDialog(const QString& version, const QString& licence, std::optional<qint64> spaceUsed,
                     const std::vector<AboutRow>& extraRows);

// ---- example boards ----
struct ExampleChoice {
    QString title;
    QString detail;
    QString icon;
};
// `choose(index, enableAgain)`: the options are disabled while the choice runs; enableAgain
// turns them back on (after a refusal).
QWidget* examplesDialog(const std::vector<ExampleChoice>& examples,
                        std::function<void(int index, std::function<void()> enableAgain)> choose);

// ---- phase dialog ----
// What was typed and not saved yet, carried over when the dialog is drawn again after a move.
struct PhaseDraft {
    QString name;
    QString note;
    int moved = 0;  // -1 after "Move earlier", +1 after "Move later": that button keeps the focus
};
struct PhaseDialogActions {
    std::function<void(const QString& name, const QString& note)> save;
    // Moves the phase to a new index; `draft` holds the fields as typed.
    std::function<void(int newIndex, const PhaseDraft& draft)> move;
    std::function<void()> remove;
    std::function<void()> close;
};
QWidget* phaseDialog(const json::Value& board, const std::string& phaseId, PhaseDialogActions actions,
                     const std::optional<PhaseDraft>& draft = std::nullopt);

// ---- commands ----
// The palette ("Commands"): search field over the matches; Enter or a press runs one.
// `search` gives the matches for a query in order.
QWidget* commandPalette(CommandHost& commands, std::function<std::vector<QString>(const QString& query)> search,
                        std::function<void()> close);

struct BoardMenuEntry {
    QString command;
    QString group;  // "boards", "board" or "app"
};
// The board menu: a search field showing the palette shortcut, then the placed commands under
// their headings; with a query the palette matches under "Matches".
QWidget* boardMenu(CommandHost& commands, const std::vector<BoardMenuEntry>& placements,
                   std::function<std::vector<QString>(const QString& query)> search, const QString& paletteShortcut,
                   std::function<void(const QString& command)> choose);

}  // namespace corvane::board::ui
