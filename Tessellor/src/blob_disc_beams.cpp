// Round fingers against the oblique beams around them.
#include "Tessellor/src/blob_disc_beams.h"

#include <algorithm>
#include <cmath>

namespace tessellor::blob {
namespace {

// Beams of one direction (band a * u + b * v in [p, p + 1)) that reach into
// the box, among positions [0, positions).
template <typename ExistsFn>
void AddDirection(BeamSet& set, double a, double b, double u0, double u1, double v0, double v1, int positions,
                  ExistsFn exists) {
    const double g[] = {a * u0 + b * v0, a * u0 + b * v1, a * u1 + b * v0, a * u1 + b * v1};
    // Held within the row first: a nearly flat beam gives far-off values.
    const double lo = std::clamp(*std::min_element(g, g + 4), -1.0, double(positions));
    const double hi = std::clamp(*std::max_element(g, g + 4), -1.0, double(positions));
    const int first = std::max(int(std::floor(lo)) - 1, 0);
    const int last = std::min(int(std::floor(hi)) + 1, positions - 1);
    const double norm = std::sqrt(a * a + b * b);
    for (int p = first; p <= last && set.count < kMaxDiscBeams; ++p) {
        bool dark = false;
        if (exists(p, dark)) set.beams[set.count++] = {a, b, norm, p, dark};
    }
}

}  // namespace

void CollectObliqueBeams(const ScreenContext& ctx, double u0, double u1, double v0, double v1, BeamSet& set) {
    const double xPerY = double(ctx.pitchX) / ctx.pitchY, yPerX = double(ctx.pitchY) / ctx.pitchX;
    for (int k = -ctx.halfY; k <= ctx.halfY; ++k) {
        if (k == 0) continue;
        const int bit = DirectionBit(ctx.halfY, k);
        // y - s x in [j, j + 1) pitches
        AddDirection(set, -double(YSlope(ctx, k)) * xPerY, 1.0, u0, u1, v0, v1, ctx.nY, [&](int j, bool& dark) {
            const int end = j - k * ctx.gapY;
            const bool physical =
                j >= ctx.extraY && j < ctx.nY - ctx.extraY && end >= ctx.extraY && end < ctx.nY - ctx.extraY;
            if (!physical || !BeamUsable(ctx, YWordIndex(ctx, j), bit)) return false;
            dark = !YBeamLit(ctx, j, k);
            return true;
        });
    }
    for (int k = -ctx.halfX; k <= ctx.halfX; ++k) {
        const double s = XSlope(ctx, k);
        if (k == 0 || s == 0.0) continue;
        const int bit = DirectionBit(ctx.halfX, k);
        // x - y / s in [i, i + 1) pitches
        AddDirection(set, 1.0, -yPerX / s, u0, u1, v0, v1, ctx.nX, [&](int i, bool& dark) {
            const int end = i + k * ctx.gapX;
            const bool physical =
                i >= ctx.extraX && i < ctx.nX - ctx.extraX && end >= ctx.extraX && end < ctx.nX - ctx.extraX;
            if (!physical || !BeamUsable(ctx, XWordIndex(ctx, i), bit)) return false;
            dark = !XBeamLit(ctx, i, k);
            return true;
        });
    }
}

// The strictest receiver's share of a beam's width (the laxest one: any part).
constexpr double kStrictestShare = 0.75;

Shade ShadeOf(const Disc& disc, const Beam& beam) {
    const double centre = beam.a * disc.u + beam.b * disc.v, half = disc.r * beam.norm;
    const double covered = std::min(centre + half, beam.p + 1.0) - std::max(centre - half, double(beam.p));
    if (covered >= kStrictestShare) return Shade::Every;
    return covered > 0.0 ? Shade::Depends : Shade::None;
}

bool Contradicts(const Disc* discs, int count, const Beam& beam) {
    bool surelyDark = false, mayBeDark = false;
    for (int d = 0; d < count && !surelyDark; ++d) {
        const Shade shade = ShadeOf(discs[d], beam);
        surelyDark = shade == Shade::Every;
        mayBeDark = mayBeDark || shade != Shade::None;
    }
    return beam.dark ? !mayBeDark : surelyDark;
}

Disc DiscAt(const ScreenContext& ctx, const BlobRecord& blob, double diameter) {
    return {blob.x / ctx.pitchX, blob.y / ctx.pitchY, diameter / 2.0};
}

DiscCounts CountDiscBeams(const ScreenContext& ctx, int index) {
    DiscCounts counts{0, 0};
    if (ctx.mmPerLed <= 0.0f) return counts;
    const double diameter = kTypicalFingerMm / ctx.mmPerLed;
    const Disc disc = DiscAt(ctx, ctx.blobs[index], diameter);
    BeamSet set;
    CollectObliqueBeams(ctx, disc.u - diameter, disc.u + diameter, disc.v - diameter, disc.v + diameter, set);
    Disc confirmed[TESSELLOR_MAX_BLOBS];
    int confirmedCount = 0;
    // A confirmed finger may be larger than a typical one (a thumb, a palm's edge): its shadow may reach
    // as far as its polygon's narrower side, and a beam it may darken is no other blob's alone.
    for (int b = 0; b < ctx.blobCount; ++b) {
        const BlobRecord& blob = ctx.blobs[b];
        if (b == index || !blob.confirmed) continue;
        const double extent = std::min(blob.sizeX / ctx.pitchX, blob.sizeY / ctx.pitchY);
        confirmed[confirmedCount++] = DiscAt(ctx, blob, std::max(diameter, extent));
    }
    for (int i = 0; i < set.count; ++i) {
        const Beam& beam = set.beams[i];
        // Counted only where every receiver agrees: this finger darkens it under each threshold,
        // the confirmed fingers under none.
        if (ShadeOf(disc, beam) != Shade::Every) continue;
        if (!beam.dark) {
            ++counts.lit;
            continue;
        }
        bool darkenedByConfirmed = false;
        for (int c = 0; c < confirmedCount && !darkenedByConfirmed; ++c)
            darkenedByConfirmed = ShadeOf(confirmed[c], beam) != Shade::None;
        counts.darkAlone += !darkenedByConfirmed;
    }
    return counts;
}

}  // namespace tessellor::blob
