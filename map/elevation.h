#pragma once
// Heights along a line: the elevation service a base map offers, and the maths of a terrain
// profile (sampling along great circles, statistics, the sight line between two observers, the
// chart's scale). Pure; a service may block while it reads tiles, so callers on the interface
// thread run `profile` on a worker.

#include <optional>
#include <string>
#include <vector>

#include "core/geo.h"

namespace corvane::map {

using geo::Position;

inline constexpr int kMaxProfileSamples = 4096;
inline constexpr int kDialogProfileSamples = 161;
inline constexpr double kObserverHeight = 1.7;  // metres above the ground at each end

struct ProfileSample {
    Position at{0, 0};
    double distance = 0;           // metres from the start along the line
    std::optional<double> height;  // metres; none where the source has no data
};

struct ProfileOptions {
    std::optional<int> samples;  // wanted sample count, clamped to [2, 4096]
    std::optional<double> step;  // wanted metres between samples (wins when above 0)
};

// The points along the line, without heights: every vertex, and between them points on the great
// circle at (at most) the effective step, which never lets a profile grow much past 4096 samples.
// `step` gives the effective step used.
std::vector<ProfileSample> densify(const std::vector<Position>& points, const ProfileOptions& options, double fallbackStep,
                                   double* step = nullptr);
double lineLength(const std::vector<Position>& points);  // metres, sum of great circles

class ElevationService {
public:
    virtual ~ElevationService() = default;
    // Shown with the profile ("Training Area", the elevation source's name).
    virtual std::string name() const = 0;
    // Metres between samples the source resolves at a latitude.
    virtual double resolutionAt(double latitude) const = 0;
    // Heights of points sampled at a resolution in metres; one entry per point (none where the
    // source has no data). May block. Throws std::runtime_error when sampling fails as a whole.
    virtual std::vector<std::optional<double>> heights(const std::vector<Position>& points, double resolution) const = 0;

    // Samples along the line with their heights.
    std::vector<ProfileSample> profile(const std::vector<Position>& points, const ProfileOptions& options = {}) const;
};

struct ProfileStats {
    double low = 0;
    double high = 0;
    double ascent = 0;
    double descent = 0;
    double steepest = 0;                     // largest |rise| / run between neighbouring samples
    std::optional<double> firstObstruction;  // metres along the line where the ground reaches the sight line
    double length = 0;                       // metres
};

// Nothing unless there are at least 2 samples, every one has a height and the line is longer than 0.
std::optional<ProfileStats> profileStats(const std::vector<ProfileSample>& samples);

// The chart's vertical scale: metres per grid step (at least 1) and where a height sits, as a
// percentage of the chart's height from the top.
struct ProfileScale {
    double low = 0;
    double unit = 1;
    double top(double height) const { return 94 - 86 * (height - low) / (4 * unit); }
};
ProfileScale profileScale(const ProfileStats& stats);

// The texts under the chart.
std::string profileSummary(const ProfileStats& stats);   // "Height 40–160 m · Ascent …"
std::string sightLineText(const ProfileStats& stats);    // crossing or not
std::string sampleReadout(const ProfileSample& sample);  // "{height} m at {distance}"

inline constexpr const char* kProfileReading = "Reading heights\u2026";
inline constexpr const char* kProfileMissing =
    "Height data is missing along this line. Check offline coverage or shorten the line.";
inline constexpr const char* kProfileNote =
    "The dashed line joins points 1.7 m above each end. This estimate uses 161 ground samples and "
    "excludes buildings, trees and Earth curvature.";

// The training area's generated ground: 10 m resolution, heights inside the area only.
class TrainingAreaElevation final : public ElevationService {
public:
    std::string name() const override { return "Training Area"; }
    double resolutionAt(double) const override { return 10; }
    std::vector<std::optional<double>> heights(const std::vector<Position>& points, double resolution) const override;
};

}  // namespace corvane::map
