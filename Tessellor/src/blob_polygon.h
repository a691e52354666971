// Cutting a blob polygon by the strip of a lit beam run.
#ifndef TESSELLOR_SRC_BLOB_POLYGON_H
#define TESSELLOR_SRC_BLOB_POLYGON_H

#include "Tessellor/src/internal.h"

namespace tessellor::blob {

// The open band lo < ex * x + ey * y < hi between two parallel beam lines.
struct Band {
    double ex;
    double ey;
    double lo;
    double hi;
};

// Band of the lit Y beams of direction k at positions [a, b): y - s * x between a and b pitches.
Band YBeamBand(const ScreenContext& ctx, int k, int a, int b);
// Band of the lit X beams of direction k at indexes [a, b): x - y / s between a and b pitches.
Band XBeamBand(const ScreenContext& ctx, int k, int a, int b);

enum class CutOutcome {
    Removed,    // the polygon lay inside the band; the following blobs moved up
    Unchanged,  // the polygon did not reach into the band
    Trimmed,    // one side was cut off along the band's edge
    Split,      // two pieces: the second was inserted right after the first
};

// Cuts blob `index` of the context by the band. A split needs a free record
// after blobCount; the caller checks the capacity before asking for a cut.
CutOutcome CutBlob(ScreenContext& ctx, int index, const Band& band);

// Number of pieces an outcome leaves in place of the polygon.
inline int PieceCount(CutOutcome outcome) {
    return outcome == CutOutcome::Removed ? 0 : outcome == CutOutcome::Split ? 2 : 1;
}

// Bounding box, centre (middle of the box) and shoelace area from the vertices.
void UpdatePolygonMeasures(BlobRecord& blob);

}  // namespace tessellor::blob

#endif  // TESSELLOR_SRC_BLOB_POLYGON_H
