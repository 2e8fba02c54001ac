/*
 * Turns a line into evenly spaced ground samples, then into the figures and texts shown with a
 * terrain profile. ElevationService::profile drives the first half: densify places the points, the
 * virtual heights call reads the ground, and the two are joined by index. profileStats reduces the
 * samples to one record, which the scale, summary and sight line text all read. One missing height
 * leaves no record, so check it before calling those.
 */
#include "map/elevation.h"

#include <algorithm>
#include <cmath>

#include "core/number_text.h"
#include "map/training_area.h"

namespace corvane::map {

namespace {

// Zero is tested after rounding, so a small negative such as -0.3 prints as 0 and not as a
// negative zero.
std::string whole(double x) { return json::numberText(geo::jsRound(x) == 0 ? 0.0 : geo::jsRound(x)); }

}  // namespace

double lineLength(const std::vector<Position>& points) {
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i) total += geo::distance(points[i - 1], points[i]);
    return total;
}

std::vector<ProfileSample> densify(const std::vector<Position>& points, const ProfileOptions& options, double fallbackStep,
                                   double* stepOut) {
    std::vector<ProfileSample> out;
    if (points.empty()) return out;
    const double length = lineLength(points);
    double step;
    // A positive step wins over a sample count. 161 samples over 1600 m give 1600 / 160 = 10 m.
    if (options.step && *options.step > 0) step = *options.step;
    else if (options.samples) step = length / (std::clamp(*options.samples, 2, kMaxProfileSamples) - 1);
    else step = fallbackStep;
    if (!std::isfinite(step) || step < 0) step = 0;
    const double vertices = static_cast<double>(points.size());
    // Raises a step that would yield too many points: two vertices leave 4094, so a 40940 m line
    // gets at least 10 m. This also replaces a zero step whenever the line has length, which keeps
    // the division by step below valid.
    step = std::max(step, length / std::max(1.0, kMaxProfileSamples - vertices));
    if (stepOut) *stepOut = step;

    out.push_back({points[0], 0, std::nullopt});
    double running = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Position& a = points[i - 1];
        const Position& b = points[i];
        const double u = geo::distance(a, b);
        if (u > 0) {
            // Rounding up keeps the spacing at or under the step: 25 m at step 10 gives 3 pieces
            // of 8.33 m. The 1e-9 stops rounding noise in an exact multiple from adding a piece.
            const int k = std::max(1, static_cast<int>(std::ceil(u / step - 1e-9)));
            const double bearing = geo::initialBearing(a, b);
            for (int j = 1; j < k; ++j) {
                const double d = u * j / k;
                out.push_back({geo::destination(a, bearing, d), running + d, std::nullopt});
            }
            running += u;
        }
        // Vertices are kept even when repeated, so neighbouring samples can share a distance.
        out.push_back({b, running, std::nullopt});
    }
    return out;
}

std::vector<ProfileSample> ElevationService::profile(const std::vector<Position>& points, const ProfileOptions& options) const {
    double step = 0;
    const double fallback = points.empty() ? 0 : resolutionAt(points[0][1]);
    std::vector<ProfileSample> samples = densify(points, options, fallback, &step);
    std::vector<Position> at;
    at.reserve(samples.size());
    for (const ProfileSample& s : samples) at.push_back(s.at);
    const auto h = heights(at, step);
    // If the source returns fewer heights than points, the rest stay without one.
    for (std::size_t i = 0; i < samples.size() && i < h.size(); ++i) samples[i].height = h[i];
    return samples;
}

std::optional<ProfileStats> profileStats(const std::vector<ProfileSample>& samples) {
    if (samples.size() < 2) return std::nullopt;
    for (const ProfileSample& s : samples)
        if (!s.height || !std::isfinite(*s.height)) return std::nullopt;
    const double length = samples.back().distance - samples.front().distance;
    // Written as a negation so that a NaN length is rejected too.
    if (!(length > 0)) return std::nullopt;

    ProfileStats st;
    st.length = length;
    st.low = st.high = *samples[0].height;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double h = *samples[i].height;
        st.low = std::min(st.low, h);
        st.high = std::max(st.high, h);
        if (i == 0) continue;
        const double rise = h - *samples[i - 1].height;
        if (rise > 0) st.ascent += rise;
        else st.descent -= rise;
        const double run = samples[i].distance - samples[i - 1].distance;
        // Repeated vertices have zero run and would divide by zero here.
        if (run > 0) st.steepest = std::max(st.steepest, std::abs(rise) / run);
    }
    const double start = *samples.front().height + kObserverHeight;
    const double end = *samples.back().height + kObserverHeight;
    const double d0 = samples.front().distance;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double t = (samples[i].distance - d0) / length;
        // The sight line is interpolated by distance: ends at 10 and 20 m put it at 16.7 m
        // halfway.
        if (*samples[i].height >= start + (end - start) * t) {
            st.firstObstruction = samples[i].distance;
            break;
        }
    }
    return st;
}

ProfileScale profileScale(const ProfileStats& stats) {
    // Adds 2 m of headroom over four grid steps: 40 to 160 m gives 122 / 4, rounded up to 31.
    return {stats.low, std::max(1.0, std::ceil((stats.high + 2 - stats.low) / 4))};
}

std::string profileSummary(const ProfileStats& s) {
    return "Height " + whole(s.low) + "\u2013" + whole(s.high) + " m \u00b7 Ascent " + whole(s.ascent) + " m \u00b7 Descent " +
           whole(s.descent) + " m \u00b7 Steepest grade " + whole(s.steepest * 100) + "%";
}

std::string sightLineText(const ProfileStats& s) {
    if (!s.firstObstruction) return "No sampled ground crosses the sight line";
    return "Ground crosses the sight line at " + geo::formatDistance(*s.firstObstruction);
}

std::string sampleReadout(const ProfileSample& sample) {
    return (sample.height ? whole(*sample.height) : std::string("\u2013")) + " m at " + geo::formatDistance(sample.distance);
}

std::vector<std::optional<double>> TrainingAreaElevation::heights(const std::vector<Position>& points, double) const {
    std::vector<std::optional<double>> out;
    out.reserve(points.size());
    for (const Position& p : points) out.push_back(training::heightAt(p));
    return out;
}

}  // namespace corvane::map
