#pragma once
// "My location": asks once where the device is, then pins the spot, flies there and tells the
// accuracy. The answer is dropped when the open base map changed while asking; failures stay in
// the map controls' status line until dismissed or the next attempt.

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

#include "core/geo.h"

namespace corvane::map::ui {

inline constexpr const char* kFindingLocation = "Finding your location\u2026";
inline constexpr const char* kOutsideCoverage = "Outside map coverage.";

struct LocateHooks {
    // Asks the platform (the host command current_location): [lon, lat, accuracy] or a message.
    // `done` may be called now or later, on the interface thread.
    std::function<void(std::function<void(std::optional<std::array<double, 3>>, QString error)> done)> locate;
    // Identifies the open base map; an answer that comes back under another is dropped.
    std::function<const void*()> basemap;
    std::function<void(const geo::Position&)> pin;
    std::function<void(const geo::Position&, double zoom)> flyTo;
    std::function<void(const QString&)> notice;
};

// "My location · accurate to about {accuracy rounded up} m"
QString locationNotice(double accuracy);
// Zoom 11 when the accuracy is worse than 1500 m, else 15.
double locationZoom(double accuracy);

class LocateController : public QObject {
    Q_OBJECT
public:
    explicit LocateController(LocateHooks hooks, QObject* parent = nullptr);

    void locate();
    void dismiss();
    bool busy() const { return busy_; }
    // The status line: "Finding your location…" while busy, the last failure, or empty.
    QString status() const;
    const QString& error() const { return error_; }

signals:
    void changed();

private:
    LocateHooks hooks_;
    bool busy_ = false;
    QString error_;
    int attempt_ = 0;
};

}  // namespace corvane::map::ui
