#pragma once
// The actions behind the editing commands: delete, duplicate, copy, cut, paste, select all,
// arrange and lock, on the store's selection. Each that changes the board is one undo step.

#include <string_view>

#include "graphics/tools/editing.h"
#include "graphics/tools/tool_host.h"

namespace corvane::graphics::tools {

class EditActions {
public:
    explicit EditActions(ToolHost& host) : host_(host) {}

    bool hasEditable() const;
    bool hasSelection() const;
    bool clipboardEmpty() const { return clipboard_.marks.empty(); }
    const MarkClipboard& clipboard() const { return clipboard_; }

    void deleteSelection();
    void duplicate();
    void copy();
    void cut();
    void paste();
    void selectAll();
    void arrange(std::string_view mode);
    void toggleLock();
    // True when every selected mark is locked (the lock command then unlocks).
    bool allLocked() const;

private:
    ToolHost& host_;
    MarkClipboard clipboard_;
    void place(const std::vector<json::Value>& marks, double east, double north);
};

}  // namespace corvane::graphics::tools
