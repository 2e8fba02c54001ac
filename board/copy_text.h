#pragma once
// Copying a text for the planner with a notice: through the clipboard when the platform has one,
// else a "Copy this" dialog with the text selected in a read-only field for copying by hand.

#include <QString>

#include "board/screen_host.h"

class QClipboard;

namespace corvane::board {

// `clipboard` may be null (no platform clipboard): the dialog opens instead.
void copyWithNotice(board::ScreenHost& host, const QString& text, const QString& notice, QClipboard* clipboard);
// The host's clipboard, when it has one.
void copyWithNotice(board::ScreenHost& host, const QString& text, const QString& notice);

}  // namespace corvane::board
