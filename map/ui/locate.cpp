/*
 * Runs one location request at a time and turns its answer into either a pinned spot or an error
 * text. locate() marks the controller busy and remembers the open base map before asking; the
 * callback checks that both still hold before it uses the fix. Changes that status() reflects are
 * announced through changed().
 */
#include "map/ui/locate.h"

#include <QPointer>

#include <cmath>

namespace corvane::map::ui {

QString locationNotice(double accuracy) {
    return QStringLiteral("My location \u00b7 accurate to about %1 m").arg(static_cast<long long>(std::ceil(accuracy)));
}

double locationZoom(double accuracy) { return accuracy > 1500 ? 11 : 15; }

LocateController::LocateController(LocateHooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}

QString LocateController::status() const { return busy_ ? QString::fromUtf8(kFindingLocation) : error_; }

void LocateController::dismiss() {
    if (error_.isEmpty()) return;
    error_.clear();
    emit changed();
}

void LocateController::locate() {
    if (busy_ || !hooks_.locate) return;
    error_.clear();
    // Set before asking, because the hook may answer before it returns.
    busy_ = true;
    const int attempt = ++attempt_;
    const void* asked = hooks_.basemap ? hooks_.basemap() : nullptr;
    emit changed();
    QPointer<LocateController> self(this);
    hooks_.locate([self, attempt, asked](std::optional<std::array<double, 3>> fix, QString error) {
        // The number and busy_ reject an answer delivered twice, so a late one cannot end a newer
        // attempt.
        if (!self || attempt != self->attempt_ || !self->busy_) return;
        self->busy_ = false;
        const void* now = self->hooks_.basemap ? self->hooks_.basemap() : nullptr;
        if (now != asked) {
            emit self->changed();  // the map changed meanwhile: the answer means nothing here
            return;
        }
        if (!fix) {
            self->error_ = error.isEmpty() ? QStringLiteral("Location unavailable.") : error;
        } else if (std::abs((*fix)[1]) > 85 || !std::isfinite((*fix)[0]) || !std::isfinite((*fix)[1])) {
            // Also reached for a NaN latitude, which the > 85 comparison alone would let through.
            self->error_ = QString::fromUtf8(kOutsideCoverage);
        } else {
            const geo::Position at{(*fix)[0], (*fix)[1]};
            const double accuracy = (*fix)[2];
            if (self->hooks_.pin) self->hooks_.pin(at);
            if (self->hooks_.flyTo) self->hooks_.flyTo(at, locationZoom(accuracy));
            if (self->hooks_.notice) self->hooks_.notice(locationNotice(accuracy));
        }
        emit self->changed();
    });
}

}  // namespace corvane::map::ui
