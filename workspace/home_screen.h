#pragma once
// The library screen ("All boards"): the header with the name and the two main actions, the
// board cards newest first, and the storage footer.

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

#include "board/board_library.h"

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace corvane::board::ui {

class OverlayStack;

// "Today 09:05", "Yesterday 18:40" or "3 Jun 2026" in local time; empty for an unreadable date.
QString cardDateText(const QString& modified, const QDateTime& now = QDateTime::currentDateTime());
// "Today 09:05 · 1 mark · 1 phase".
QString cardLine(const BoardSummary& summary, const QDateTime& now = QDateTime::currentDateTime());

struct HomeActions {
    std::function<void(const std::string& id)> open;
    std::function<void(const std::string& id, const QString& title)> rename;
    std::function<void(const std::string& id)> duplicate;
    std::function<void(const std::string& id)> exportFile;
    std::function<void(const std::string& id)> remove;
    std::function<void()> openFile;
    std::function<void()> newBoard;
    std::function<void()> examples;
};

class HomeScreen : public QWidget {
    Q_OBJECT
public:
    HomeScreen(OverlayStack* overlays, HomeActions actions, QWidget* parent = nullptr);
    ~HomeScreen() override;
    void setBoards(const std::vector<BoardSummary>& boards, bool temporaryStorage);
    // The card's open button for a board, or nullptr.
    QWidget* openButton(const std::string& id) const;
    void startRename(const std::string& id);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Card;
    OverlayStack* overlays_;
    HomeActions actions_;
    QGridLayout* grid_;
    QLabel* empty_;
    QLabel* footer_;
    QLabel* footerIcon_;
    std::map<std::string, Card*> cards_;
    std::vector<std::string> order_;
    int columns_ = 3;
    void placeCards();
    void openMore(const std::string& id, QWidget* anchor);
};

}  // namespace corvane::board::ui
