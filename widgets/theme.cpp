/*
 * Supplies the look of the whole application: the bundled fonts, one style sheet filled in from
 * the colour constants, a palette and a style without focus rectangles. applyTheme puts these
 * together, loading the fonts before it sets the default one. Widgets opt into a variant through
 * their object name or through properties such as `kind` and `role`, which the sheet's selectors
 * match.
 */
#include "widgets/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>

namespace corvane::board::ui {

namespace {
// The style sheet spells this family out again in its first rule, so a change of font has to be
// made in both places.
const char* const kFamily = "Geist";

// The theme marks the focused control with its accent border; the platform style's own focus
// rectangle would be drawn over the control's label as well.
class NoFocusRectStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Only the focus rectangle is dropped; other primitives go to the base style unchanged.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect) return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};
}  // namespace

// The static initialiser runs once, so later calls return the first result, even a failed one,
// without adding the fonts again. One usable file out of the three is enough for true, since
// addApplicationFont returns -1 for a file it cannot load.
bool loadFonts() {
    static const bool loaded = [] {
        int ok = 0;
        for (const char* file : {":/fonts/Geist-Regular.ttf", ":/fonts/Geist-Medium.ttf", ":/fonts/Geist-SemiBold.ttf"})
            if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0) ++ok;
        return ok > 0;
    }();
    return loaded;
}

// The size is in pixels, like the sizes in the style sheet, so the two can be compared directly.
// If the family was not loaded, Qt picks a substitute.
QFont uiFont(int pixelSize, QFont::Weight weight) {
    QFont f(QString::fromLatin1(kFamily));
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// name() leaves out the alpha, so it serves only for opaque colours. A translucent one is written
// with alpha from 0 to 255: black at alpha 50 becomes rgba(0,0,0,50).
QString css(const QColor& c) {
    if (c.alpha() == 255) return c.name();
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString styleSheet() {
    using namespace colour;
    // Words starting with @ are placeholders, not Qt syntax, and each must have a replacement
    // below. Selectors in square brackets test widget properties. Qt evaluates them when it
    // polishes a widget, so a property changed later needs the widget polished again before its
    // look follows.
    QString s = QStringLiteral(R"(
* { font-family: "Geist"; font-size: 13px; color: @ink; }
QToolTip { background: @ink; color: white; border: none; padding: 4px 8px; }
QLabel[role="muted"] { color: @muted; }
QLabel[role="small"] { color: @muted; font-size: 12px; }
QLabel[role="heading"] { font-size: 12px; font-weight: 600; color: @muted; }
QLabel[role="title"] { font-size: 15px; font-weight: 600; }
QLabel[role="display"] { font-size: 22px; font-weight: 600; }
QPushButton, QToolButton {
  background: @surface; border: 1px solid @line; border-radius: 6px;
  padding: 0 10px; min-height: 28px; font-weight: 500;
}
QToolButton { padding: 0; min-height: 0; }
QToolButton[hasText="true"] { padding: 0 10px; min-height: 28px; }
QPushButton:hover, QToolButton:hover { background: @sunken; }
QPushButton:pressed, QToolButton:pressed { background: @line; }
QPushButton:focus, QToolButton:focus { border: 1px solid @accent; }
QPushButton:disabled, QToolButton:disabled { color: @faint; background: @surface; }
QPushButton[kind="primary"], QToolButton[kind="primary"] { background: @accent; color: white; border: 1px solid @accent; }
QPushButton[kind="primary"]:hover, QToolButton[kind="primary"]:hover { background: #1c4a7a; }
QPushButton[kind="primary"]:disabled { background: #8fa9c6; border-color: #8fa9c6; color: white; }
QPushButton[kind="danger"] { color: @danger; }
QPushButton[kind="ghost"], QToolButton[kind="ghost"] { background: transparent; border: 1px solid transparent; }
QPushButton[kind="ghost"]:hover, QToolButton[kind="ghost"]:hover { background: rgba(29,33,36,0.07); }
QPushButton[kind="ghost"]:focus, QToolButton[kind="ghost"]:focus { border: 1px solid @accent; }
QToolButton[kind="ghost"]:checked { background: @accentSoft; color: @accent; }
QPushButton[kind="row"] { background: transparent; border: 1px solid transparent; text-align: left; padding: 0 8px; font-weight: 400; }
QPushButton[kind="row"]:hover { background: @sunken; }
QPushButton[kind="row"]:focus { border: 1px solid @accent; }
QPushButton[kind="row"][current="true"] { background: @accentSoft; color: @accent; font-weight: 500; }
QPushButton[kind="option"] { text-align: left; padding: 8px 12px; min-height: 40px; font-weight: 400; }
QPushButton[kind="choice"] { padding: 0 10px; }
QPushButton[kind="choice"]:checked { background: @accentSoft; color: @accent; border-color: @accent; }
QLineEdit, QTextEdit, QPlainTextEdit {
  background: @surface; border: 1px solid @line; border-radius: 6px; padding: 5px 8px;
  selection-background-color: @accentSoft; selection-color: @ink;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 1px solid @accent; }
QLineEdit[kind="search"] { background: @sunken; border: 1px solid transparent; padding-left: 4px; }
QLineEdit[kind="search"]:focus { background: @surface; border: 1px solid @accent; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar::handle:vertical { background: @line; border-radius: 3px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QSlider::groove:horizontal { height: 4px; background: @line; border-radius: 2px; }
QSlider::sub-page:horizontal { background: @accent; border-radius: 2px; }
QSlider::handle:horizontal { background: @surface; border: 1px solid @accent; width: 14px; height: 14px; margin: -6px 0; border-radius: 7px; }
#sidebar { background: @surface; }
#sidebarHead, #sidebarFooter { background: @surface; }
#topBar { background: @surface; border-bottom: 1px solid @line; }
#card { background: @surface; border: 1px solid @line; border-radius: 8px; }
#dialogFrame, #popupMenu { background: @surface; border: 1px solid @line; border-radius: 8px; }
#notice { background: @ink; border-radius: 8px; }
#notice QLabel { color: white; }
#notice QPushButton { background: transparent; color: white; border: 1px solid rgba(255,255,255,0.25); }
#notice QPushButton:hover { background: rgba(255,255,255,0.12); }
#notice QPushButton[kind="action"] { color: #bcd4f0; border-color: transparent; font-weight: 600; }
)");
    // Must come before @accent, which is a prefix of this name: replaced the other way round,
    // @accentSoft would turn into the accent colour followed by "Soft" and break the rule. None of
    // the other names begins with another one, so their order is free. A new placeholder that
    // extends an existing name has to go ahead of it.
    s.replace(QLatin1String("@accentSoft"), css(accentSoft));
    s.replace(QLatin1String("@surface"), css(surface));
    s.replace(QLatin1String("@sunken"), css(sunken));
    s.replace(QLatin1String("@line"), css(line));
    s.replace(QLatin1String("@ink"), css(ink));
    s.replace(QLatin1String("@muted"), css(muted));
    s.replace(QLatin1String("@faint"), css(faint));
    s.replace(QLatin1String("@accent"), css(accent));
    s.replace(QLatin1String("@danger"), css(danger));
    return s;
}

void applyTheme(QApplication& app) {
    loadFonts();
    app.setFont(uiFont());
    // Starts from the current palette, so roles not set below keep their values. It covers what is
    // painted from the palette instead of the sheet, placeholder text for example.
    QPalette pal = app.palette();
    pal.setColor(QPalette::Window, colour::paper);
    pal.setColor(QPalette::Base, colour::surface);
    pal.setColor(QPalette::WindowText, colour::ink);
    pal.setColor(QPalette::Text, colour::ink);
    pal.setColor(QPalette::ButtonText, colour::ink);
    pal.setColor(QPalette::Button, colour::surface);
    pal.setColor(QPalette::Highlight, colour::accent);
    pal.setColor(QPalette::ToolTipBase, colour::ink);
    pal.setColor(QPalette::ToolTipText, Qt::white);
    pal.setColor(QPalette::PlaceholderText, colour::faint);
    app.setPalette(pal);
    // The application owns the style once it is set and may delete it; the guarded pointer then
    // turns null and the next call builds a new one. While it lives, calling applyTheme again does
    // not wrap the style a second time.
    static QPointer<QStyle> style;
    if (!style) {
        // Passing the name makes the proxy create its own base style of that kind, so it does not
        // take over the style object now in use.
        style = new NoFocusRectStyle(QApplication::style()->name());
        QApplication::setStyle(style);
    }
    // The sheet is built anew on each call.
    app.setStyleSheet(styleSheet());
}

}  // namespace corvane::board::ui
