// Blob detection: from the corrected beam words to the blobs array.
#ifndef TESSELLOR_SRC_BLOB_DETECT_H
#define TESSELLOR_SRC_BLOB_DETECT_H

#include "Tessellor/src/blob_common.h"

namespace tessellor::blob {

// Stage 1: straight-beam runs and candidate rectangles. Returns true when a
// line of touches already gave the scan's blobs, which ends detection.
bool FindCandidates(ScreenContext& ctx, StraightRuns& runs);

// Stage 2: cuts every candidate by the strips of lit oblique beams. Returns
// false when the polygon capacity stopped the cutting.
bool CutCandidates(ScreenContext& ctx);

// Stage 5: removes ghost blobs (the beam lists are cleared again where used).
void EliminateGhosts(ScreenContext& ctx, int previousBlobCount);

// Blocked, usable beams that pass through blob `index` and through no other
// blob of the scan (the beam lists are cleared again).
int BeamsExplainedAlone(ScreenContext& ctx, int index);

// Responsive profile: two blobs cut from one candidate are two fingers on a
// diagonal; moves each to the end of its piece the oblique beams point to
// (blob_pair_placement.cpp).
void PlaceTwoFingersInOneCandidate(ScreenContext& ctx);

// Blocked beams a blob must explain alone near an edge (elsewhere 3) to count as real.
inline int UniqueBeamThreshold(const ScreenContext& ctx) { return 2 + (ctx.beamsX > 5 ? 1 : 0); }

// Stages 1 to 4, before background masking. Returns true when detection ended early.
bool DetectBeforeMasking(ScreenContext& ctx);
// Stages 5 to 7, after background masking; skipped but for the limits when detection ended early.
void DetectAfterMasking(ScreenContext& ctx, bool endedEarly);

}  // namespace tessellor::blob

#endif  // TESSELLOR_SRC_BLOB_DETECT_H
