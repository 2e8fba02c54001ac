#pragma once
// The "Planning" dialog: the order of battle, the sync matrix with H-hour, and the route card.
// It holds only what it shows (the page, the open row, the chosen line and speed); every table
// is read from the present board on each change, so undo and redo show at once.

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

#include "brief/planning.h"

namespace corvane::board {
class BoardStore;
}

namespace corvane::brief::ui {

struct PlanningHooks {
    board::BoardStore* store = nullptr;
    SymbolTitleFn symbolTitle;
    GraphicRuleFn graphicRule;
    std::function<PositionFormat()> positionFormat;
    std::function<std::string()> newGroupId;  // "group:f…"
    std::function<void(const QString& text)> copy;
    std::function<void(const QString& message)> notice;
};

enum class PlanningPage { Orbat = 0, Sync = 1, Route = 2 };

QWidget* planningDialog(PlanningHooks hooks, PlanningPage page);

}  // namespace corvane::brief::ui
