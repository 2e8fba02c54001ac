#pragma once
// Qt's key events in the program's key description: the key a press stands for, read from
// QKeyEvent::key() (under Control, text() is a control character), with its modifiers.

#include "board/shortcuts.h"

class QKeyEvent;

namespace corvane::board {

KeyPress keyPressFromEvent(const QKeyEvent& event);
// The same from the parts of an event: a Qt::Key, its Qt::KeyboardModifiers and the text.
KeyPress keyPressFromParts(int key, int modifiers, const char16_t* text = nullptr);

}  // namespace corvane::board
