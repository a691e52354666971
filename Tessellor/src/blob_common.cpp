// Array housekeeping and the rectangle blob shared by the detection stages.
#include "Tessellor/src/blob_common.h"

#include <cstring>

namespace tessellor::blob {

void RemoveBlob(ScreenContext& ctx, int index) {
    if (index < 0 || index >= ctx.blobCount) return;
    // The ranges overlap, so memmove is needed; removing the last blob copies zero bytes and only
    // lowers the count.
    std::memmove(&ctx.blobs[index], &ctx.blobs[index + 1],
                 sizeof(BlobRecord) * static_cast<size_t>(ctx.blobCount - index - 1));
    --ctx.blobCount;
}

// Stable in-place compaction: `keep` needs one flag for each of the first blobCount blobs, and the
// blobs that stay keep their order.
int KeepFlagged(ScreenContext& ctx, const bool* keep) {
    int kept = 0;
    for (int i = 0; i < ctx.blobCount; ++i) {
        if (!keep[i]) continue;
        if (kept != i) ctx.blobs[kept] = ctx.blobs[i];
        ++kept;
    }
    ctx.blobCount = kept;
    return kept;
}

void MakeRectangleBlob(const ScreenContext& ctx, const CandidateRect& candidate, BlobRecord& blob) {
    std::memset(&blob, 0, sizeof blob);
    // Candidate X bounds are offset by nY + 1; for example, xStart = nY + 4 gives x0 = 3 * pitchX.
    const float x0 = static_cast<float>(candidate.xStart - ctx.nY - 1) * ctx.pitchX;
    const float x1 = static_cast<float>(candidate.xEnd - ctx.nY - 1) * ctx.pitchX;
    const float y0 = static_cast<float>(candidate.yStart) * ctx.pitchY;
    const float y1 = static_cast<float>(candidate.yEnd) * ctx.pitchY;
    // Corners are listed going round the rectangle so the polygon stays simple.
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int v = 0; v < 4; ++v) {
        blob.vertices[v][0] = corners[v][0];
        blob.vertices[v][1] = corners[v][1];
    }
    blob.vertexCount = 4;
    blob.x = (x0 + x1) / 2.0f;
    blob.y = (y0 + y1) / 2.0f;
    blob.sizeX = x1 - x0;
    blob.sizeY = y1 - y0;
    blob.area = (x1 - x0) * (y1 - y0);
    blob.id = -1;
    blob.age = -1;
}

}  // namespace tessellor::blob
