// Responsive profile: where in their pieces two close fingers lie when they
// share one straight-beam run per axis. On a diagonal, the oblique beams
// between the two fingers cut the candidate into two pieces side by side,
// each nearly as long as the candidate: one finger and the empty corner beside
// the other finger. Few lit oblique beams run clear of both fingers through
// that corner, so a piece may keep it, and its middle then lies halfway
// between the finger and the corner. Which end holds the finger is in the
// beams all the same: round fingers on one diagonal darken other oblique
// beams than on the other. Each placement (the pieces' middles as they are,
// or the fingers towards opposite ends of the pieces, either way round, at a
// few distances and sizes the candidate allows) predicts the oblique beams
// around the candidate, and the fingers move only when the best placement
// towards the ends contradicts clearly fewer observed beams than the middles
// and than every placement the other way round.
#include "Tessellor/src/blob_detect.h"
#include "Tessellor/src/blob_disc_beams.h"

#include <algorithm>
#include <cmath>

namespace tessellor::blob {
namespace {

// How many more observed beams a placement must leave unexplained than the
// one taken, and the one taken at most half as many as the middles.
constexpr int kClearMargin = 4;

// Centres towards the ends of the pieces, in LED units from the candidate's
// middle; with each, two finger sizes are tried (from the candidate's extent
// on either axis), held within the sizes of fingers.
constexpr double kOffsets[] = {0.5, 0.75, 1.0, 1.25, 1.5};
constexpr double kSmallestFingerMm = 6.0;
constexpr double kLargestFingerMm = 16.0;

int Contradictions(const BeamSet& set, const Disc& first, const Disc& second) {
    int count = 0;
    const Disc pair[] = {first, second};
    for (int i = 0; i < set.count; ++i) count += Contradicts(pair, 2, set.beams[i]);
    return count;
}

}  // namespace

void PlaceTwoFingersInOneCandidate(ScreenContext& ctx) {
    if (ctx.blobCount != 2 || ctx.candidateCount < 1 || ctx.mmPerLed <= 0.0f) return;
    BlobRecord box;
    MakeRectangleBlob(ctx, ctx.candidates[0], box);
    BlobRecord& first = ctx.blobs[0];
    BlobRecord& second = ctx.blobs[1];
    // LED units. s: the axis the pieces lie side by side on; o: the other.
    const double boxU = box.x / ctx.pitchX, boxV = box.y / ctx.pitchY;
    const double halfU = box.sizeX / ctx.pitchX / 2.0, halfV = box.sizeY / ctx.pitchY / 2.0;
    const double firstU = first.x / ctx.pitchX, firstV = first.y / ctx.pitchY;
    const double secondU = second.x / ctx.pitchX, secondV = second.y / ctx.pitchY;
    const bool sideBySideInX = std::fabs(firstU - secondU) >= std::fabs(firstV - secondV);
    const double apartS = sideBySideInX ? std::fabs(firstU - secondU) : std::fabs(firstV - secondV);
    const double boxS = 2.0 * (sideBySideInX ? halfU : halfV), boxO = 2.0 * (sideBySideInX ? halfV : halfU);
    const double middleO = sideBySideInX ? boxV : boxU;
    const double smallest = kSmallestFingerMm / ctx.mmPerLed, largest = kLargestFingerMm / ctx.mmPerLed;

    BeamSet set;
    CollectObliqueBeams(ctx, boxU - halfU - 1.0, boxU + halfU + 1.0, boxV - halfV - 1.0, boxV + halfV + 1.0, set);
    const auto disc = [&](double u, double v, double o, double diameter) {
        return sideBySideInX ? Disc{u, o, diameter / 2.0} : Disc{o, v, diameter / 2.0};
    };
    // Same-size fingers: the candidate spans their distance plus one diameter on each axis.
    const double sizeFromS = std::clamp(boxS - apartS, smallest, largest);
    const int asTheyAre = Contradictions(set, disc(firstU, firstV, sideBySideInX ? firstV : firstU, sizeFromS),
                                         disc(secondU, secondV, sideBySideInX ? secondV : secondU, sizeFromS));
    int best[2] = {asTheyAre + 1, asTheyAre + 1};  // first finger towards the low end, towards the high end
    double bestOffset[2] = {0.0, 0.0};
    for (double offset : kOffsets) {
        if (2.0 * offset >= boxO) break;
        for (double diameter : {sizeFromS, std::clamp(boxO - 2.0 * offset, smallest, largest)}) {
            for (int side = 0; side < 2; ++side) {
                const double o = side == 0 ? -offset : offset;
                const int n = Contradictions(set, disc(firstU, firstV, middleO + o, diameter),
                                             disc(secondU, secondV, middleO - o, diameter));
                if (n < best[side]) best[side] = n, bestOffset[side] = o;
            }
        }
    }
    const int side = best[0] <= best[1] ? 0 : 1;
    if (best[1 - side] - best[side] < kClearMargin || asTheyAre - best[side] < kClearMargin ||
        2 * best[side] > asTheyAre)
        return;
    const double o = bestOffset[side];
    if (sideBySideInX) {
        first.y = float((middleO + o) * ctx.pitchY);
        second.y = float((middleO - o) * ctx.pitchY);
    } else {
        first.x = float((middleO + o) * ctx.pitchX);
        second.x = float((middleO - o) * ctx.pitchX);
    }
}

}  // namespace tessellor::blob
