// The beam lists of ghost elimination: every blocked, usable beam keeps the
// blobs of the scan its band passes through.
#ifndef TESSELLOR_SRC_BLOB_BEAM_LISTS_H
#define TESSELLOR_SRC_BLOB_BEAM_LISTS_H

#include "Tessellor/src/blob_common.h"

namespace tessellor::blob {

// Lists touched in this scan, so that only those are read and cleared again.
struct UsedLists {
    int index[TESSELLOR_BEAM_LISTS];
    int count;
};

// A beam list is a count followed by up to 10 blob indexes. The context is
// packed, so the lists are only read and written through the array itself.
inline int ListCount(const ScreenContext& ctx, int list) { return ctx.beamHits[list][0]; }
inline int ListBlob(const ScreenContext& ctx, int list, int e) { return ctx.beamHits[list][1 + e]; }

// Responsive profile: confirms, among the blobs that the confirmed ones leave
// unexplained, the set that explains the remaining blocked beams best, each
// blob of it explaining at least `acceptBeams` of them that no other does.
// Returns false, confirming nothing, when a group of blobs sharing beams is
// too large to weigh every choice; the caller then confirms greedily.
bool ConfirmByLeastExplanation(ScreenContext& ctx, const UsedLists& used, int acceptBeams);

}  // namespace tessellor::blob

#endif  // TESSELLOR_SRC_BLOB_BEAM_LISTS_H
