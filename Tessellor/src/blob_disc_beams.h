// Round fingers against the oblique beams around them: which observed beams a
// placement of fingers would darken. The responsive profile weighs placements
// of touches by it where the polygons of detection cannot tell them apart.
#ifndef TESSELLOR_SRC_BLOB_DISC_BEAMS_H
#define TESSELLOR_SRC_BLOB_DISC_BEAMS_H

#include "Tessellor/src/blob_common.h"

namespace tessellor::blob {

// A round finger in LED units of the beam geometry (one unit per pitch on both axes).
struct Disc {
    double u;
    double v;
    double r;
};

// One oblique beam: the band a * u + b * v in [p, p + 1), |(a, b)| = norm.
struct Beam {
    double a;
    double b;
    double norm;
    int p;
    bool dark;
};

// Beams around one region: up to 12 oblique directions (7 beams, two rows),
// each with as many positions as the region spans (a group of blobs may span
// much of the screen); past the capacity, the last directions are left out.
constexpr int kMaxDiscBeams = 1024;

struct BeamSet {
    Beam beams[kMaxDiscBeams];
    int count = 0;
};

// Existing, usable oblique beams whose band reaches into the box [u0, u1] x
// [v0, v1] (LED units), with their observed state. The straight beams are
// left out: the callers weigh placements that share them.
void CollectObliqueBeams(const ScreenContext& ctx, double u0, double u1, double v0, double v1, BeamSet& set);

// What a finger's shadow does to a beam over the receivers we meet: they call
// a beam dark from "any part of its width shaded" to "three quarters of it".
// Only beams every receiver agrees on (covered three quarters or more: dark
// for all; not reached at all: lit for all) decide anything; the rules built
// on round fingers leave the others out, so none depends on one receiver.
enum class Shade { None, Depends, Every };
Shade ShadeOf(const Disc& disc, const Beam& beam);

// Whether the fingers' shadows together contradict a beam's observed state
// under every receiver threshold.
bool Contradicts(const Disc* discs, int count, const Beam& beam);

// The disc centred on a blob's centre, in LED units, of the given diameter in LED units.
Disc DiscAt(const ScreenContext& ctx, const BlobRecord& blob, double diameter);

// Fingers are taken at a typical size where a blob's polygon does not give one.
constexpr double kTypicalFingerMm = 10.0;

// What a typical finger at blob `index` does to the observed oblique beams
// around it, given typical fingers at every other confirmed blob.
struct DiscCounts {
    int darkAlone;  // observed dark, darkened by it and by no confirmed finger
    int lit;        // observed lit although it would darken them
};
DiscCounts CountDiscBeams(const ScreenContext& ctx, int index);

}  // namespace tessellor::blob

#endif  // TESSELLOR_SRC_BLOB_DISC_BEAMS_H
