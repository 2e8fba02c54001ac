#pragma once
// The host command current_location: one position fix from the system's location service (Qt
// Positioning: GeoClue 2 on Linux, Core Location on macOS), answered as [longitude, latitude,
// horizontal accuracy in metres].
//
// A request waits on a worker thread of its own, running that thread's event loop in short slices
// (the service delivers its answers there), for at most 30 seconds. Only fixes with an accuracy
// and a time stamp within 60 seconds of now count; stale or invalid ones are skipped and the
// request goes on waiting. Each request makes and drops its own source, so nothing is shared
// between requests and location updates run only while one waits.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "shell/host_types.h"

namespace corvane::shell {

class App;

// The messages the board UI shows, worded for the platform's own settings.
#if defined(Q_OS_MACOS) || defined(__APPLE__)
inline constexpr std::string_view kLocationDenied =
    "Allow Corvane in System Settings \u2192 Privacy & Security \u2192 Location Services.";
inline constexpr std::string_view kLocationUnavailable = "Location unavailable. Check Location Services in System Settings.";
inline constexpr std::string_view kLocationNoFix = "No location fix. Check Location Services or search for a place.";
#else
inline constexpr std::string_view kLocationDenied = "Allow Corvane to use your location in your desktop\u2019s privacy settings.";
inline constexpr std::string_view kLocationUnavailable =
    "Location unavailable. This computer has no location service (GeoClue) running.";
inline constexpr std::string_view kLocationNoFix = "No location fix. Check the location service or search for a place.";
#endif

inline constexpr std::int64_t kLocationWaitMs = 30000;
inline constexpr std::int64_t kLocationMaxAgeMs = 60000;
inline constexpr int kLocationSliceMs = 200;

struct LocationFix {
    double lon = 0;
    double lat = 0;
    double accuracy = -1;     // metres; negative or not a number: the fix is invalid
    std::int64_t timeMs = 0;  // when it was taken, milliseconds since the epoch
};

enum class LocationAccess { Undetermined, Restricted, Denied, Allowed };

enum class LocationFailure {
    Temporary,  // the position is unknown for now: keep waiting
    Denied,     // the user or the system refused access
    Other,      // the service failed
};

// One request's view of the location service. Lives on the requesting thread; the callbacks are
// called from inside `pump`, on that thread.
class LocationSource {
public:
    virtual ~LocationSource() = default;
    virtual LocationAccess access() = 0;
    // Asks the user once (the system shows its prompt); the answer shows in access() later.
    virtual void requestAccess() {}
    virtual void start() = 0;
    virtual void stop() = 0;
    // Runs the thread's event loop for about `ms` milliseconds.
    virtual void pump(int ms) = 0;

    std::function<void(const LocationFix&)> onFix;
    std::function<void(LocationFailure)> onFailure;
};

struct LocationClock {
    std::function<std::int64_t()> monotonicMs;  // for the time limit
    std::function<std::int64_t()> wallMs;       // for the age of a fix
    static LocationClock system();
};

// Waits for one usable fix. `stop`, when set, ends the wait early (the program is quitting).
HostReply locate(LocationSource& source, const LocationClock& clock, const std::atomic<bool>* stop = nullptr);

// The system's source for this thread, or nothing when the platform has no location service.
std::unique_ptr<LocationSource> systemLocationSource();

using LocationSourceFactory = std::function<std::unique_ptr<LocationSource>()>;
// Registers current_location. The factory is called on the request's thread (the system's source
// when none is given).
void registerLocationCommands(App& app, LocationSourceFactory factory = {}, LocationClock clock = LocationClock::system());

}  // namespace corvane::shell
