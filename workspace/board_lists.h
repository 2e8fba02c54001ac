#pragma once
// The darv list and the phase list of the sidebar, and the phase bar on the map. Rows are kept by
// id and reused when the board changes, so focus and an inline rename survive edits elsewhere.

#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/json.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane::board::ui {

class FloatingBar;
class MapBoard;
class OverlayStack;

// What the lists ask of the board around them; each is one committed step.
struct DarvActions {
    std::function<void(const std::string& id)> toggleShown;
    std::function<void(const std::string& id)> setActive;
    std::function<void(const std::string& id, const std::string& name)> rename;
    std::function<void(const std::string& id, bool locked)> setLocked;
    std::function<void(const std::string& id)> showOnly;
    std::function<void()> showAll;
    std::function<void(const std::string& id, int index)> move;  // index in board order
    std::function<void(const std::string& id)> remove;
};

// "Delete darv", extended by " and its {n} mark(s)".
QString deleteDarvLabel(int marks);

class DarvList : public QWidget {
    Q_OBJECT
public:
    DarvList(OverlayStack* overlays, DarvActions actions, QWidget* parent = nullptr);
    ~DarvList() override;

    void setBoard(const json::Value& board, bool editing);
    // Starts renaming a darv in place (after "New darv").
    void startRename(const std::string& id);
    QWidget* rowFor(const std::string& id) const;
    QLineEdit* renameField() const;

private:
    struct Row;
    OverlayStack* overlays_;
    DarvActions actions_;
    QVBoxLayout* col_;
    std::map<std::string, Row*> rows_;
    std::vector<std::string> order_;  // top first
    json::Value board_;
    bool editing_ = true;
    std::string renaming_;
    void openMore(const std::string& id, QWidget* anchor);
    void commitRename(const std::string& id, const QString& text);
    void cancelRename();
};

struct PhaseActions {
    std::function<void(const std::string& id)> go;
    std::function<void(const std::string& id)> edit;
};

class PhaseList : public QWidget {
    Q_OBJECT
public:
    PhaseList(PhaseActions actions, QWidget* parent = nullptr);
    ~PhaseList() override;
    void setBoard(const json::Value& board, const std::string& currentPhase, bool editing);
    QPushButton* rowButton(const std::string& id) const;

private:
    struct Row;
    PhaseActions actions_;
    QVBoxLayout* col_;
    std::map<std::string, Row*> rows_;
};

struct PhaseBarActions {
    std::function<void(const std::string& id)> go;
    std::function<void(int step)> stepBy;
    std::function<void()> togglePlay;
};

class PhaseStrip;

// The phase bar keeps inside the board: when its phases do not fit, they scroll in a strip that
// keeps the current phase in view, between "Previous phase" and "Next phase".
class PhaseBar {
public:
    PhaseBar(MapBoard* board, PhaseBarActions actions);
    ~PhaseBar();
    FloatingBar* bar() const { return bar_; }
    void setBoard(const json::Value& board, const std::string& currentPhase, bool playing, bool brief);
    // Without playback there is no play button.
    void setCanPlay(bool can);

private:
    FloatingBar* bar_;
    PhaseBarActions actions_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* play_;
    QWidget* playSeparator_;
    QWidget* phases_;
    PhaseStrip* strip_;
    MapBoard* board_;
    std::unique_ptr<QObject> watcher_;
    std::map<std::string, QPointer<QToolButton>> buttons_;
    std::string current_;
    bool numbersOnly_ = false;
    // Gives the strip the room the board leaves, then shows the current phase.
    void fit();
    void showCurrent();
};

// Phase-bar buttons show the name cut to this many pixels; the tip has it whole.
inline constexpr int kPhaseButtonTextWidth = 150;

}  // namespace corvane::board::ui
