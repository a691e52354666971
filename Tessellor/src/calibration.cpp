// Piecewise-affine screen calibration: the touch quadrilateral is split along a
// diagonal into two triangles, each mapped affinely onto half of the unit square.
#include "Tessellor/src/internal.h"

namespace tessellor {
namespace {

struct Point {
    float x, y;
};

Point SourcePoint(const ScreenContext& ctx, int i) { return {ctx.calibSource[i][0], ctx.calibSource[i][1]}; }
Point TargetPoint(const ScreenContext& ctx, int i) { return {ctx.calibTarget[i][0], ctx.calibTarget[i][1]}; }

// (v - e1) x (e2 - e1)
float Cross(Point v, Point e1, Point e2) { return (v.x - e1.x) * (e2.y - e1.y) - (v.y - e1.y) * (e2.x - e1.x); }

// p lies on the same side of edge (e1, e2) as v, or on the edge.
bool SameSide(Point p, Point v, Point e1, Point e2) { return Cross(v, e1, e2) * Cross(p, e1, e2) >= 0.0f; }

bool InTriangle(Point p, Point a, Point b, Point d) {
    return SameSide(p, a, b, d) && SameSide(p, b, a, d) && SameSide(p, d, a, b);
}

// Barycentric weights of p in (a, b, d) applied to the targets (ua, ub, ud).
Point MapInTriangle(Point p, Point a, Point b, Point d, Point ua, Point ub, Point ud) {
    const float det = (a.x - b.x) * (a.y - d.y) - (a.y - b.y) * (a.x - d.x);
    const float wa = ((p.y - d.y) * (p.x - b.x) - (p.x - d.x) * (p.y - b.y)) / det;
    const float wb = ((a.x - p.x) * (a.y - d.y) - (a.y - p.y) * (a.x - d.x)) / det;
    const float wd = 1.0f - wa - wb;
    return {wa * ua.x + wb * ub.x + wd * ud.x, wa * ua.y + wb * ub.y + wd * ud.y};
}

// Crossing of the diagonals t0-t2 and t3-t1; (0, 0) when either diagonal is
// parallel to an axis or the two are parallel.
Point DiagonalCrossing(const Point t[4]) {
    if (t[2].y == t[0].y || t[3].y == t[1].y || t[2].x == t[0].x || t[3].x == t[1].x) return {0, 0};
    const float m1 = (t[2].y - t[0].y) / (t[2].x - t[0].x);
    const float m2 = (t[1].y - t[3].y) / (t[1].x - t[3].x);
    if (m1 == m2) return {0, 0};
    const float cx = (m1 * t[0].x + (t[3].y - t[0].y) - m2 * t[3].x) / (m1 - m2);
    return {cx, (cx - t[0].x) * m1 + t[0].y};
}

}  // namespace

bool CalibrationActive(const ScreenContext& ctx) {
    return ctx.calibCentre[0] > 0.000001f || ctx.calibCentre[1] > 0.000001f;
}

bool MapThroughCalibration(const ScreenContext& ctx, float x, float y, float* outX, float* outY) {
    const Point p{x, y};
    for (int first = 0; first <= 3; first += 3) {  // triangle 1 wins its shared edge
        const Point a = SourcePoint(ctx, first), b = SourcePoint(ctx, first + 1), d = SourcePoint(ctx, first + 2);
        if (!InTriangle(p, a, b, d)) continue;
        const Point m = MapInTriangle(p, a, b, d, TargetPoint(ctx, first), TargetPoint(ctx, first + 1),
                                      TargetPoint(ctx, first + 2));
        *outX = m.x;
        *outY = m.y;
        return true;
    }
    *outX = -1.0f;
    *outY = -1.0f;
    return false;
}

}  // namespace tessellor

extern "C" TESSELLOR_API int SkyplateScreenCalibrationEx(ScreenContext* ctx, float d0x, float d0y, float /*d1x*/,
                                                         float d1y, float /*d2x*/, float /*d2y*/, float d3x,
                                                         float /*d3y*/, float t0x, float t0y, float t1x, float t1y,
                                                         float t2x, float t2y, float t3x, float t3y) {
    using namespace tessellor;
    const Point t[4] = {{t0x, t0y}, {t1x, t1y}, {t2x, t2y}, {t3x, t3y}};
    const Point c = DiagonalCrossing(t);
    // Only the display's horizontal and vertical spans scale the touch points.
    const float a = 1.0f / (d3x - d0x);
    const float b = 1.0f / (d1y - d0y);
    auto scaled = [&](Point p) { return Point{c.x + (p.x - c.x) * a, c.y + (p.y - c.y) * b}; };
    ctx->calibCentre[0] = c.x;
    ctx->calibCentre[1] = c.y;
    const int sourceOf[6] = {0, 3, 1, 3, 2, 1};
    const Point targets[6] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; ++i) {
        const Point s = scaled(t[sourceOf[i]]);
        ctx->calibSource[i][0] = s.x;
        ctx->calibSource[i][1] = s.y;
        ctx->calibTarget[i][0] = targets[i].x;
        ctx->calibTarget[i][1] = targets[i].y;
    }
    return 1;
}

extern "C" TESSELLOR_API int SkyplateScreenCalibration(ScreenContext* ctx, float p0x, float p0y, float p1x, float p1y,
                                                       float p2x, float p2y, float p3x, float p3y) {
    const float points[8] = {p0x, p0y, p1x, p1y, p2x, p2y, p3x, p3y};
    for (int i = 0; i < 8; ++i) ctx->legacyPoints[i] = points[i];
    ctx->scaleX = (p1x - p0x) / (p3x - p2x);
    ctx->scaleY = (p1y - p0y) / (p3y - p2y);
    return 1;
}
