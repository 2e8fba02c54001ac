#include "board/qt_keys.h"

#include <QKeyEvent>
#include <QString>

namespace corvane::board {

namespace {

struct Named {
    int key;
    const char* name;
};

// Keys that produce no character, by the names the shortcut notation and the tools use.
constexpr Named kNamedKeys[] = {
    {Qt::Key_Escape, "Escape"},  {Qt::Key_Return, "Enter"},   {Qt::Key_Enter, "Enter"},       {Qt::Key_Backspace, "Backspace"},
    {Qt::Key_Delete, "Delete"},  {Qt::Key_Left, "ArrowLeft"}, {Qt::Key_Right, "ArrowRight"},  {Qt::Key_Up, "ArrowUp"},
    {Qt::Key_Down, "ArrowDown"}, {Qt::Key_Tab, "Tab"},        {Qt::Key_Backtab, "Tab"},       {Qt::Key_Home, "Home"},
    {Qt::Key_End, "End"},        {Qt::Key_PageUp, "PageUp"},  {Qt::Key_PageDown, "PageDown"}, {Qt::Key_Insert, "Insert"},
    {Qt::Key_Space, " "},
};

}  // namespace

KeyPress keyPressFromParts(int key, int modifiers, const char16_t* text) {
    KeyPress p;
    // On macOS Qt reports Command as Control and Control as Meta; either counts as Mod.
    p.ctrl = (modifiers & Qt::ControlModifier) != 0;
    p.meta = (modifiers & Qt::MetaModifier) != 0;
    p.shift = (modifiers & Qt::ShiftModifier) != 0;
    p.alt = (modifiers & Qt::AltModifier) != 0;

    for (const Named& n : kNamedKeys) {
        if (n.key == key) {
            p.key = n.name;
            return p;
        }
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        p.key = "F" + std::to_string(key - Qt::Key_F1 + 1);
        return p;
    }
    // Printable keys carry their Unicode code point (letters as capitals).
    if (key > 0x20 && key < 0x110000 && key != Qt::Key_unknown) {
        const char32_t code = static_cast<char32_t>(key);
        const QString s = QString::fromUcs4(&code, 1).toLower();
        p.key = s.toStdString();
        return p;
    }
    // No key code (some input methods): fall back to the produced text unless it is a control
    // character.
    if (text) {
        const QString s = QString::fromUtf16(text);
        if (!s.isEmpty() && s.at(0).unicode() >= 0x20 && s.at(0).unicode() != 0x7f) p.key = s.toStdString();
    }
    return p;
}

KeyPress keyPressFromEvent(const QKeyEvent& event) {
    const QString text = event.text();
    return keyPressFromParts(event.key(), static_cast<int>(event.modifiers()),
                             text.isEmpty() ? nullptr : reinterpret_cast<const char16_t*>(text.utf16()));
}

}  // namespace corvane::board
