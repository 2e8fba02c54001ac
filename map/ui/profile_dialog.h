#pragma once
// "Terrain profile": 161 ground heights along a measured line, read off the interface thread, drawn
// as a chart with its scales, the sight line between observers 1.7 m above each end, and a marker
// that follows the pointer or the arrow keys. A new measurement does not change an open dialog.

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "map/elevation.h"

namespace corvane::map::ui {

// The chart on its own (a slider "Distance along line" for assistive technology).
class ProfileChart : public QWidget {
    Q_OBJECT
public:
    explicit ProfileChart(QWidget* parent = nullptr);
    void setProfile(std::vector<ProfileSample> samples, ProfileStats stats);
    int marked() const { return marked_; }
    void mark(int index);
    QString readout() const;

signals:
    void markedChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    std::vector<ProfileSample> samples_;
    ProfileStats stats_;
    int marked_ = -1;
    QRectF plot() const;
};

// The dialog's contents. `service` samples on a worker; it must stay usable until then (shared).
QWidget* profileDialog(std::shared_ptr<const ElevationService> service, std::vector<Position> line);

}  // namespace corvane::map::ui
