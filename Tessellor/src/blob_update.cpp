// SkyplateUpdateBlobs: detection, background masking and tracking of one scan.
#include "Tessellor/src/blob_detect.h"
#include "Tessellor/src/blob_track.h"
#include "Tessellor/src/tracking_profile.h"

extern "C" TESSELLOR_API int SkyplateUpdateBlobs(ScreenContext* ctx) {
    using namespace tessellor;
    using namespace tessellor::blob;
    if (ctx == nullptr || !ctx->ready) return 0;

    const bool endedEarly = DetectBeforeMasking(*ctx);
    if (ctx->eraseBackground) ApplyBackgroundMask(*ctx);
    DetectAfterMasking(*ctx, endedEarly);

    MapToOutput(*ctx);
    if (ResponsiveProfile(*ctx)) SplitMergedPairs(*ctx);
    MatchTouches(*ctx);
    UpdateLiveTouches(*ctx, ChooseLifeRules(*ctx));
    ctx->outBlobs = ctx->blobs;
    ctx->outCount = ctx->blobCount;
    const bool responsive = ResponsiveProfile(*ctx);
    FinishOutput(*ctx, /*freezeYoungTouches=*/!responsive);

    for (int b = 0; b < ctx->blobCount; ++b) ctx->previousBlobs[b] = ctx->blobs[b];
    ctx->previousCount = ctx->blobCount;
    if (responsive)
        FilterOutputPositions(*ctx);  // takes the scan's arrival time, if one was given
    else
        Profile(*ctx).givenTimeNs = 0;  // given for this scan only; the classic profile counts points
    if (!responsive && OutputSmoothingEnabled()) SmoothPaths(*ctx);
    return 1;
}
