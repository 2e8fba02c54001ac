#pragma once
// The search box ("Find a place, unit or grid reference"). Every source is asked in parallel with
// the trimmed query; only the latest query's results show, joined in source order and cut to 8,
// and only while the box has the focus.

#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

#include "board/search_source.h"

namespace corvane::board::ui {

class OverlayStack;
class MenuList;

using board::SearchResult;
using board::SearchSource;

inline constexpr int kSearchResultLimit = 8;
inline constexpr int kSearchLeaveMs = 120;

class SearchBox : public QLineEdit {
    Q_OBJECT
public:
    SearchBox(OverlayStack* overlays, QWidget* parent = nullptr);

    // Adds or replaces (same id) a source.
    void addSource(SearchSource source);
    // The latest query's results once every source answered; nothing while waiting.
    const std::optional<std::vector<SearchResult>>& results() const { return results_; }
    bool resultsOpen() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    OverlayStack* overlays_;
    std::vector<SearchSource> sources_;
    std::optional<std::vector<SearchResult>> results_;
    std::function<void()> closeMenu_;
    QPointer<MenuList> list_;
    int sequence_ = 0;
    bool enterPending_ = false;
    QTimer leave_;
    void query(const QString& text);
    void showResults();
    void closeResults();
    void runResult(std::size_t index);
};

}  // namespace corvane::board::ui
