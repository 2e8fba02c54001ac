#pragma once
// The map choices: the "Map" dialog (change the open board's base map), the "New board" dialog
// (a darv preset and a map) and the "Picture map" dialog. Each is the contents of a dialog on the
// window's dialog stack (widgets/overlay_stack.h) and answers a `basemap` value; the caller
// commits or creates the board.

#include <QByteArray>
#include <QWidget>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::map::ui {

// The contents of one of the map dialogs; `setClose` hands it the stack's way of closing it.
class MapDialogContents : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setClose(std::function<void()> close) { close_ = std::move(close); }
    const QString& title() const { return title_; }

protected:
    void setTitle(const QString& title) { title_ = title; }
    // Closes the dialog (the stack deletes the contents later).
    void finish() {
        if (close_) close_();
    }

private:
    std::function<void()> close_;
    QString title_;
};

struct MapChoice {
    QString label;
    QString note;
    json::Value basemap;
};
// Training Area, then the real map; the real-map styles and packs are added by whoever knows them.
std::vector<MapChoice> standardMapChoices();
// Adds choices shown after the standard ones (real-map styles, imported packs).
void addMapChoices(std::function<std::vector<MapChoice>()> source);
std::vector<MapChoice> mapChoices();

struct PickedPicture {
    QString name;
    QByteArray bytes;
};
// Opens the platform's file chooser for pictures; answers the file, nothing when cancelled, or an
// error text.
using PickPicture = std::function<void(std::function<void(std::optional<PickedPicture>, QString error)>)>;

struct PictureChoice {
    json::Value basemap;
    QString title;  // the file name without its extension, or "Picture"
};
// Turns the picked file and the corner texts into a picture value, or the dialog's message.
std::optional<PictureChoice> makePicture(const PickedPicture& file, const QString& topLeft, const QString& bottomRight,
                                         QString* error);

class PictureMapDialog : public MapDialogContents {
    Q_OBJECT
public:
    // `use` applies the choice; it answers an error text to show, or nothing when done.
    PictureMapDialog(PickPicture pick, std::function<std::optional<QString>(const PictureChoice&)> use,
                     QWidget* parent = nullptr);

    QLineEdit* topLeft() const { return topLeft_; }
    QLineEdit* bottomRight() const { return bottomRight_; }
    QLabel* message() const { return message_; }
    void setPicked(const PickedPicture& file);
    void usePicture();

private:
    PickPicture pick_;
    std::function<std::optional<QString>(const PictureChoice&)> use_;
    std::optional<PickedPicture> picked_;
    QPushButton* chooser_;
    QLineEdit* topLeft_;
    QLineEdit* bottomRight_;
    QLabel* message_;
    QPushButton* useButton_;
};

// The "Map" dialog: answers the chosen base map through `changed`, or opens the picture dialog.
class MapChoiceDialog : public MapDialogContents {
    Q_OBJECT
public:
    MapChoiceDialog(const json::Value& current, std::function<void(const json::Value&)> change, std::function<void()> picture,
                    QWidget* parent = nullptr);

private:
    std::vector<MapChoice> choices_;
    QButtonGroup* group_;
    QPushButton* change_;
};

// The "New board" dialog.
class NewBoardDialog : public MapDialogContents {
    Q_OBJECT
public:
    enum class Map { Training, Real, Picture };
    // `create` makes the board; it answers an error text to show, or nothing when done.
    NewBoardDialog(const QString& preset, std::function<std::optional<QString>(Map, const QString& preset)> create,
                   QWidget* parent = nullptr);

private:
    QComboBox* presets_;
    QLabel* message_;
};

}  // namespace corvane::map::ui
