/*
 * Answers current_location by waiting on a worker thread for one usable position. The registered
 * command makes a source through the factory and passes it to locate, which installs callbacks,
 * starts the source once access is allowed and pumps events in slices until a callback fills the
 * slot, access is refused, time runs out or the program quits. QtLocationSource translates Qt's
 * signals into those callbacks. Source, callbacks and loop share the request's thread, so the slot
 * needs no lock; only the stop flag crosses threads and is atomic.
 */
#include "shell/location.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QThread>
#include <QTimer>

#if !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#endif

#include <chrono>
#include <cmath>
#include <optional>
#include <variant>

#include "shell/app.h"

namespace corvane::shell {

LocationClock LocationClock::system() {
    // The steady clock measures the wait, so setting the computer's time neither shortens nor
    // extends it. The wall clock below is needed for comparison with a fix's time stamp.
    return {[] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            },
            [] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
            }};
}

HostReply locate(LocationSource& source, const LocationClock& clock, const std::atomic<bool>* stop) {
    // The slot the callbacks fill and the loop empties; both run on this thread.
    std::optional<HostReply> slot;
    source.onFix = [&](const LocationFix& fix) {
        // Written as a negated comparison because every comparison with NaN is false: `accuracy <
        // 0` would let a NaN accuracy through, and QtLocationSource reports a missing accuracy
        // that way.
        if (!(fix.accuracy >= 0) || !std::isfinite(fix.lon) || !std::isfinite(fix.lat)) return;
        // The absolute difference also rejects stamps too far in the future. At wall time 100000 a
        // fix from 40000 is skipped (60000), one from 40001 counts (59999).
        if (std::llabs(clock.wallMs() - fix.timeMs) >= kLocationMaxAgeMs) return;
        slot = HostReply::of(json::Value::array({json::Value(fix.lon), json::Value(fix.lat), json::Value(fix.accuracy)}));
    };
    source.onFailure = [&](LocationFailure failure) {
        // Leaves the slot empty, so the loop goes on waiting. Of several results within one slice
        // the last one stays in the slot.
        if (failure == LocationFailure::Temporary) return;
        slot = HostReply::failure(std::string(failure == LocationFailure::Denied ? kLocationDenied : kLocationUnavailable));
    };

    if (source.access() == LocationAccess::Undetermined) source.requestAccess();
    const std::int64_t start = clock.monotonicMs();
    bool started = false;
    HostReply answer;
    for (;;) {
        const LocationAccess access = source.access();
        // Access is read again on each turn because the answer to a prompt may come while waiting;
        // `started` keeps start() to a single call.
        if (access == LocationAccess::Allowed && !started) {
            source.start();
            started = true;
        } else if (access == LocationAccess::Restricted || access == LocationAccess::Denied) {
            answer = HostReply::failure(std::string(kLocationDenied));
            break;
        }
        // Looked at before the time limit, so a fix that arrives in the last slice still wins over
        // the no-fix message.
        if (slot) {
            answer = std::move(*slot);
            break;
        }
        // Checked only between slices, so the wait can overrun the limit by about one slice.
        if (clock.monotonicMs() - start > kLocationWaitMs || (stop && stop->load())) {
            answer = HostReply::failure(std::string(kLocationNoFix));
            break;
        }
        source.pump(kLocationSliceMs);
    }
    if (started) source.stop();
    // The callbacks refer to locals of this function, and the source outlives the call, so they
    // must be cleared before returning.
    source.onFix = nullptr;
    source.onFailure = nullptr;
    return answer;
}

namespace {

// Qt Positioning on this thread. Qt 6.4 has no permission query: access is decided by the service
// itself and reported as an access error.
class QtLocationSource final : public LocationSource {
public:
    explicit QtLocationSource(QGeoPositionInfoSource* source) : source_(source) {
        QObject::connect(source_, &QGeoPositionInfoSource::positionUpdated, source_, [this](const QGeoPositionInfo& info) {
            if (!onFix || !info.isValid()) return;
            LocationFix fix;
            fix.lon = info.coordinate().longitude();
            fix.lat = info.coordinate().latitude();
            fix.accuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                               ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                               : std::nan("");
            fix.timeMs = info.timestamp().toMSecsSinceEpoch();
            onFix(fix);
        });
        QObject::connect(source_, &QGeoPositionInfoSource::errorOccurred, source_, [this](QGeoPositionInfoSource::Error e) {
            if (!onFailure) return;
            switch (e) {
                case QGeoPositionInfoSource::AccessError: onFailure(LocationFailure::Denied); break;
                case QGeoPositionInfoSource::UpdateTimeoutError:
                case QGeoPositionInfoSource::NoError: onFailure(LocationFailure::Temporary); break;
                // Remaining errors end the request with the unavailable message, whereas a
                // time-out above lets it wait on.
                default: onFailure(LocationFailure::Other); break;
            }
        });
    }
    // The Qt source has no parent, so this wrapper owns it. Deleting it also drops the connections
    // that captured `this`.
    ~QtLocationSource() override { delete source_; }

    // Lets locate start at once; a refusal then arrives through errorOccurred as Denied.
    LocationAccess access() override { return LocationAccess::Allowed; }
    void start() override { source_->startUpdates(); }
    void stop() override { source_->stopUpdates(); }
    void pump(int ms) override {
        // The nested loop is what delivers the position signals, so onFix and onFailure run inside
        // exec().
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

private:
    QGeoPositionInfoSource* source_;
};

#if !defined(Q_OS_MACOS)
// GeoClue is started on demand over the system bus; without a bus or the service, Qt's plugin
// would only give up after its own time-out, so the absence is told at once.
bool geoClueReachable() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QString name = QStringLiteral("org.freedesktop.GeoClue2");
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(name);
    if (registered.isValid() && registered.value()) return true;
    // A service that is not running yet still counts if the bus can launch it on demand.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}
#endif

}  // namespace

std::unique_ptr<LocationSource> systemLocationSource() {
#if !defined(Q_OS_MACOS)
    if (!geoClueReachable()) return nullptr;
#endif
    QGeoPositionInfoSource* source = QGeoPositionInfoSource::createDefaultSource(nullptr);
    if (!source) return nullptr;
    source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    return std::make_unique<QtLocationSource>(source);
}

void registerLocationCommands(App& app, LocationSourceFactory factory, LocationClock clock) {
    if (!factory) factory = systemLocationSource;
    // Quitting ends a waiting request within one slice instead of holding the worker pool.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    if (qApp) QObject::connect(qApp, &QCoreApplication::aboutToQuit, &app, [stop] { stop->store(true); });
    app.dispatcher().addDeferred("current_location", {}, RunOn::Worker, [factory, clock, stop](const CallPtr& call) {
        // Made inside the command rather than at registration, so the Qt objects belong to the
        // thread that pumps them and are destroyed there.
        std::unique_ptr<LocationSource> source = factory();
        if (!source) {
            call->reply(HostReply::failure(std::string(kLocationUnavailable)));
            return;
        }
        call->reply(locate(*source, clock, stop.get()));
    });
}

}  // namespace corvane::shell
