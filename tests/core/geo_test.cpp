/*
 * Checks the map geometry from plain rounding up to viewports and hit tests, mostly with tables of
 * inputs and hand-worked results. A Position is longitude then latitude in degrees, while a Point
 * is x then y in metres or pixels. Several tests run a function and its inverse in turn, so an
 * error in one direction shows as a failed round trip. The rounding rules come first because the
 * position and text expectations further down depend on how ties are resolved.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/geo.h"

using namespace corvane::geo;

TEST(GeoRounding, MathRoundAndToFixedSemantics) {
    // Halves go towards positive infinity, so 1.5 gives 2 but -1.5 gives -1. The value just below
    // 0.5 must give 0; a plain floor(x + 0.5) fails there because the sum itself rounds to 1.
    struct Case {
        double x;
        double rounded;
    } rounds[] = {{0.5, 1}, {-0.5, 0}, {1.5, 2}, {-1.5, -1}, {2.4, 2}, {0.49999999999999994, 0}, {-2.6, -3}};
    for (const auto& c : rounds) EXPECT_EQ(jsRound(c.x), c.rounded) << c.x;

    // Here ties go away from zero, so -2.5 gives "-3" where jsRound's rule would give -2. The
    // stored binary value decides what counts as a tie: 1.45 is held slightly below 1.45 and gives
    // "1.4". A tiny negative keeps its sign as "-0.00", but negative zero itself does not.
    struct Fixed {
        double x;
        int decimals;
        const char* text;
    } fixed[] = {
        {1.125, 2, "1.13"},    // an exact tie goes up, where printf would give 1.12
        {1.005, 2, "1.00"},    // 1.005 is really 1.00499999...
        {12.345, 2, "12.35"},  // 12.345 is really 12.3450000000000006...
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.999, 2, "1.00"},
        {9.995, 2, "9.99"},
        {99.996, 2, "100.00"},
        {0, 2, "0.00"},
        {-0.0, 2, "0.00"},
        {-0.001, 2, "-0.00"},
        {1234.5678, 1, "1234.6"},
        {1e21, 2, "1e+21"},
        {0.125, 2, "0.13"},
        {0.375, 2, "0.38"},
        {0.5, 0, "1"},
        {1.5, 0, "2"},
        {-1.5, 0, "-2"},
        {1.45, 1, "1.4"},
        {1125.0 / 1000, 2, "1.13"},
        {4503599627370497.5, 0, "4503599627370498"},
        {3, 0, "3"},
    };
    for (const auto& c : fixed) EXPECT_EQ(toFixed(c.x, c.decimals), c.text) << c.x;
}

TEST(GeoRounding, PositionsRoundHalvesUpAndNeverNegativeZero) {
    // Seven decimals are kept and halves go up: -1.23456785 scales to -12345678.5, which rounds to
    // -12345678 and gives -1.2345678.
    struct Case {
        double x;
        double expect;
    } cases[] = {{0.00000004, 0},         {-0.00000005, 0},          {-0.00000004, 0},   {0.00000005, 1e-7},
                 {1.23456785, 1.2345679}, {-1.23456785, -1.2345678}, {179.99999999, 180}};
    for (const auto& c : cases) {
        const double r = roundTo(c.x, 7);
        EXPECT_EQ(r, c.expect) << c.x;
        // EXPECT_EQ treats -0.0 and 0 as equal, so the sign bit needs its own check.
        EXPECT_FALSE(std::signbit(r) && r == 0) << c.x;
    }
    EXPECT_EQ(roundPosition({1.000000049, -2.00000005}), (Position{1, -2}));
}

TEST(GeoRounding, NormalisePositionMakesBoardSafePositions) {
    // Longitude wraps but latitude clamps: {540, 95} becomes {-180, 90}. Longitudes already within
    // -180 to 180 stay as they are, so 180 is kept here although 540 wraps to -180.
    struct Case {
        Position in;
        Position out;
    } cases[] = {{{190, 10}, {-170, 10}},          {{-181, 0}, {179, 0}},   {{180, 0}, {180, 0}},
                 {{-180, 0}, {-180, 0}},           {{540, 95}, {-180, 90}}, {{10, -100}, {10, -90}},
                 {{1.23456789, 0}, {1.2345679, 0}}};
    for (const auto& c : cases) EXPECT_EQ(normalisePosition(c.in), c.out) << c.in[0] << "," << c.in[1];
    // A coordinate that is not finite can be neither wrapped nor clamped, so the result is an
    // empty optional.
    EXPECT_FALSE(normalisePosition({NAN, 0}).has_value());
    EXPECT_FALSE(normalisePosition({0, INFINITY}).has_value());
}

TEST(GeoAngles, LongitudesDegreesAndMils) {
    // This range is half open: 180 maps to -180, unlike in normalisePosition, which keeps 180.
    EXPECT_EQ(normaliseLongitude(180), -180);
    EXPECT_EQ(normaliseLongitude(-180), -180);
    EXPECT_EQ(normaliseLongitude(190), -170);
    EXPECT_EQ(normaliseLongitude(-190), 170);
    // The remainder of -360 by 360 is negative zero in floating point, so the sign must be
    // cleared.
    EXPECT_FALSE(std::signbit(normaliseLongitude(-360)));
    EXPECT_EQ(normaliseDegrees(-90), 270);
    EXPECT_EQ(normaliseDegrees(720), 0);
    EXPECT_FALSE(std::signbit(normaliseDegrees(-360)));
    // A full circle is 6400 mils, so 90 degrees is a quarter of that, 1600.
    EXPECT_EQ(degreesToMils(90), 1600);
    EXPECT_EQ(degreesToMils(1), 6400.0 / 360);
}

TEST(GeoSphere, DistanceBearingDestination) {
    EXPECT_EQ(distance({3, 4}, {3, 4}), 0);
    // One degree of latitude on a sphere of radius 6378137 m is 6378137 * pi / 180, about
    // 111319.49 m.
    EXPECT_NEAR(distance({0, 0}, {0, 1}), 111319.49, 0.01);
    // Two equal points have no direction between them; the agreed answer is 0 rather than NaN.
    EXPECT_EQ(initialBearing({5, 5}, {5, 5}), 0);
    EXPECT_NEAR(initialBearing({0, 0}, {1, 0}), 90, 1e-12);
    EXPECT_NEAR(initialBearing({0, 0}, {0, -1}), 180, 1e-12);
    EXPECT_NEAR(initialBearing({0, 0}, {-1, 0}), 270, 1e-12);

    // At latitude 10 a degree of longitude is about 109.6 km, so 50 km east adds about 0.456
    // degrees. That passes 180 and must come back as about -179.644.
    const Position d = destination({179.9, 10}, 90, 50000);
    EXPECT_GE(d[0], -180);
    EXPECT_LT(d[0], 180);
    EXPECT_LT(d[0], -179);
    const Position back = destination(destination({-1.5, 52}, 30, 12000), 30 + 180, 0);
    EXPECT_NEAR(back[1], destination({-1.5, 52}, 30, 12000)[1], 1e-12);
    const Position there = destination({-1.5, 52}, 45, 10000);
    EXPECT_NEAR(distance({-1.5, 52}, there), 10000, 1e-6);
    EXPECT_NEAR(initialBearing({-1.5, 52}, there), 45, 1e-9);
}

TEST(GeoPlane, LocalOffsetsRoundTrip) {
    const Position origin{-2, 51};
    // Offsets are metres east, then metres north. localOffset must undo offsetBy when both use the
    // same origin.
    const Point o = localOffset(origin, offsetBy(origin, 1234, -567));
    EXPECT_NEAR(o[0], 1234, 1e-6);
    EXPECT_NEAR(o[1], -567, 1e-6);
    const Position east = offsetBy({0, 0}, 1000, 0);
    EXPECT_NEAR(east[0], 1000 / 6378137.0 * 180 / M_PI, 1e-15);
}

TEST(GeoMercator, ClampsAndRoundTrips) {
    // Latitude 89 lies past the projection's limit, so it is clamped on the way in and the way
    // back yields the limit, not 89.
    const Point top = toWebMercator({0, 89});
    EXPECT_NEAR(fromWebMercator(top)[1], kMercatorMaxLatitude, 1e-9);
    EXPECT_NEAR(toWebMercator({180, 0})[0], M_PI * kEarthRadius, 1e-6);
    for (Position p : {Position{-1.5, 52.3}, Position{179.9, -85}, Position{12.345678, 0.000001}}) {
        const Position q = fromWebMercator(toWebMercator(p));
        EXPECT_NEAR(q[0], p[0], 1e-9);
        EXPECT_NEAR(q[1], p[1], 1e-9);
        // World pixels depend on the zoom, so both directions must be given the same one. A
        // fractional zoom such as 13.5 is allowed.
        const Position r = fromWorldPixel(toWorldPixel(p, 13.5), 13.5);
        EXPECT_NEAR(r[0], p[0], 1e-9);
        EXPECT_NEAR(r[1], p[1], 1e-9);
    }
    // The world is 512 pixels wide at zoom 0 and doubles with each whole zoom step, so zoom 2
    // gives 512 * 4 = 2048.
    EXPECT_EQ(worldSize(0), 512);
    EXPECT_EQ(worldSize(2), 2048);
    const Point centre = toWorldPixel({0, 0}, 0);
    EXPECT_NEAR(centre[0], 256, 1e-9);
    EXPECT_NEAR(centre[1], 256, 1e-9);
    EXPECT_NEAR(metresPerPixel(0, 0), 2 * M_PI * kEarthRadius / 512, 1e-9);
    // The scale varies with latitude, so the inverse recovers zoom 11.25 only when given the same
    // latitude, 51.
    EXPECT_NEAR(zoomForMetresPerPixel(51, metresPerPixel(51, 11.25)), 11.25, 1e-12);
}

TEST(GeoText, DistancesAndBearings) {
    // The unit is chosen from the unrounded metres, so 999.6 stays in metres and reads "1000 m",
    // while 1000 reads "1.00 km".
    struct D {
        double metres;
        const char* text;
    } distances[] = {{0, "0 m"},        {999.4, "999 m"},    {999.6, "1000 m"},   {1000, "1.00 km"},
                     {1125, "1.13 km"}, {12345, "12.35 km"}, {1234.9, "1.23 km"}, {0.5, "1 m"}};
    for (const auto& c : distances) EXPECT_EQ(formatDistance(c.metres), c.text) << c.metres;

    // Degrees and mils are rounded and wrapped separately. For 359.7 the degrees round to 360 and
    // show as 000, but the mils are 6394.67 and show as 6395. At 359.99 both wrap to zero.
    struct B {
        double degrees;
        const char* text;
    } bearings[] = {{90, "090\u00b0 \u00b7 1600 mils"},     {359.7, "000\u00b0 \u00b7 6395 mils"},
                    {-90, "270\u00b0 \u00b7 4800 mils"},    {0, "000\u00b0 \u00b7 0000 mils"},
                    {359.99, "000\u00b0 \u00b7 0000 mils"}, {26.55, "027\u00b0 \u00b7 0472 mils"}};
    for (const auto& c : bearings) EXPECT_EQ(formatBearing(c.degrees), c.text) << c.degrees;

    // One decimal is the default. Trailing zeros are dropped, and -0.04 loses its sign when it
    // rounds to zero.
    EXPECT_EQ(formatNumber(1.25), "1.3");
    EXPECT_EQ(formatNumber(-0.04), "0");
    EXPECT_EQ(formatNumber(2.0), "2");
    EXPECT_EQ(formatNumber(3.14159, 3), "3.142");
}

TEST(GeoLines, SmoothingAndPathText) {
    const std::vector<Point> three{{0, 0}, {10, 0}, {10, 10}};
    const auto open = smoothLine(three);
    // Each segment yields eight points and an open line adds its end point: 2 * 8 + 1 = 17. The
    // original corners stay on the curve at multiples of eight.
    ASSERT_EQ(open.size(), 17u);
    EXPECT_EQ(open.front(), three[0]);
    EXPECT_EQ(open[8], three[1]);
    EXPECT_EQ(open.back(), three[2]);
    const auto closed = smoothLine(three, true);
    // Closing adds a third segment, 3 * 8 = 24, and the first point is not repeated at the end.
    EXPECT_EQ(closed.size(), 24u);
    EXPECT_EQ(closed[16], three[2]);
    const std::vector<Point> two{{0, 0}, {1, 1}};
    EXPECT_EQ(smoothLine(two), two);

    // Coordinates are rounded to whole numbers by default, so 0.4 and 1.6 become 0 and 2. The
    // closed form ends in Z, and an empty list gives no text, not even an M.
    EXPECT_EQ(pathText({{0.4, 1.6}, {2, 3}}), "M0 2L2 3");
    EXPECT_EQ(pathText({{-0.04, 1.25}, {2, 3}, {5, 5}}, true, 1), "M0 1.3L2 3L5 5Z");
    EXPECT_EQ(pathText({}), "");
}

TEST(GeoViewport, ProjectPanZoomAndBounds) {
    const Viewport vp(View{{-1.5, 52}, 12}, 800, 600);
    const Point c = vp.project({-1.5, 52});
    EXPECT_NEAR(c[0], 400, 1e-6);
    EXPECT_NEAR(c[1], 300, 1e-6);
    const Position p = vp.unproject({123, 456});
    const Point back = vp.project(p);
    EXPECT_NEAR(back[0], 123, 1e-6);
    EXPECT_NEAR(back[1], 456, 1e-6);

    // Panning right by 100 pixels moves the map right: the new centre lies to the west.
    const View panned = vp.panned(100, 0);
    EXPECT_LT(panned.centre[0], -1.5);
    EXPECT_NEAR(Viewport(panned, 800, 600).project({-1.5, 52})[0], 500, 1e-6);

    const Position under = vp.unproject({100, 100});
    // The factor 2 is one zoom level, 12 to 13. The place under the given pixel must stay under
    // it, so the centre has to shift as well.
    const View zoomed = vp.zoomedAbout(2, {100, 100});
    EXPECT_NEAR(zoomed.zoom, 13, 1e-12);
    const Point still = Viewport(zoomed, 800, 600).project(under);
    EXPECT_NEAR(still[0], 100, 1e-6);
    EXPECT_NEAR(still[1], 100, 1e-6);
    // A factor of 1024 is ten levels and would reach 22, so the upper limit of 16 applies.
    EXPECT_EQ(vp.zoomedAbout(1024, {0, 0}, 0, 16).zoom, 16);

    // Bounds are ordered west, south, east, north.
    const Bounds b = vp.bounds();
    EXPECT_LT(b[0], -1.5);
    EXPECT_GT(b[2], -1.5);
    EXPECT_LT(b[1], 52);
    EXPECT_GT(b[3], 52);
}

TEST(GeoViewport, FitBoundsFitsWithMargin) {
    const Bounds b{-2, 51, -1, 52};
    const View v = fitBounds(b, 1000, 800);
    const Viewport vp(v, 1000, 800);
    // Pixel y grows downwards, so the top left corner takes the west longitude with the north
    // latitude.
    const Point tl = vp.project({-2, 52});
    const Point br = vp.project({-1, 51});
    EXPECT_GE(tl[0], -1e-6);
    EXPECT_GE(tl[1], -1e-6);
    EXPECT_LE(br[0], 1000 + 1e-6);
    EXPECT_LE(br[1], 800 + 1e-6);
    // The tighter axis fills the view but for the margin.
    EXPECT_NEAR(std::max((br[0] - tl[0]) / 1000, (br[1] - tl[1]) / 800), 1 / 1.04, 1e-9);
    // A single point does not give an infinite zoom.
    EXPECT_TRUE(std::isfinite(fitBounds({5, 5, 5, 5}, 100, 100).zoom));
}

TEST(GeoScaleBar, PicksRoundLengths) {
    // The argument is metres per pixel, so 200 m takes 200 / 3.7 = 54.05 pixels. The next round
    // length, 500 m, would take about 135. In these cases the bar stays within 100 pixels.
    const ScaleBar bar = scaleBar(3.7);
    EXPECT_EQ(bar.metres, 200);
    EXPECT_NEAR(bar.pixels, 54.05, 0.005);
    EXPECT_EQ(bar.label, "200 m");
    EXPECT_EQ(scaleBar(50).label, "5 km");
    EXPECT_EQ(scaleBar(15).label, "1 km");
    EXPECT_EQ(scaleBar(0.1).label, "10 m");
}

TEST(GeoHitTest, SegmentsPolylinesPolygons) {
    EXPECT_EQ(distanceToSegment({5, 5}, {0, 0}, {10, 0}), 5);
    // The nearest spot on the endless line would be (-3, 0), outside the segment, so the distance
    // runs to the end point (0, 0): sqrt(9 + 16) = 5. A segment of zero length is treated as a
    // point.
    EXPECT_EQ(distanceToSegment({-3, 4}, {0, 0}, {10, 0}), 5);
    EXPECT_EQ(distanceToSegment({3, 4}, {0, 0}, {0, 0}), 5);
    const std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // No points means infinitely far, so an empty line cannot win a nearest-line search.
    EXPECT_TRUE(std::isinf(distanceToPolyline({0, 0}, {})));
    EXPECT_EQ(distanceToPolyline({3, 4}, {{0, 0}}), 5);
    EXPECT_NEAR(distanceToPolyline({-2, 5}, square), std::sqrt(29.0), 1e-12);  // open: no left side
    EXPECT_EQ(distanceToPolyline({-2, 5}, square, true), 2);
    EXPECT_TRUE(pointInPolygon({5, 5}, square));
    EXPECT_FALSE(pointInPolygon({15, 5}, square));
    EXPECT_EQ(midpoint({0, 0}, {4, 2}), (Point{2, 1}));

    const std::vector<Point> clockwise{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    const auto ring = counterClockwiseRing(clockwise);
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring.front(), ring.back());
    double sum = 0;
    // This sums to twice the signed area, which is positive for a counter-clockwise ring with y
    // up; here it should be 200.
    for (std::size_t i = 1; i < ring.size(); ++i) sum += ring[i - 1][0] * ring[i][1] - ring[i][0] * ring[i - 1][1];
    EXPECT_GT(sum, 0);
    // A ring that is already closed and counter-clockwise must come back without a second closing
    // point.
    EXPECT_EQ(counterClockwiseRing(ring), ring);
}
