// Life cycle of touches: new touches wait for a minimum age before they are
// reported, lost ones stay for a few scans, and a young touch that moved less
// than 7 mm since the previous scan stays at its previous centre without velocity.
#include "Tessellor/src/blob_track.h"

namespace tessellor::blob {
namespace {

constexpr int kFreezeAge = 200;
constexpr float kFreezeDistanceMm = 7.0f;

int FindLive(const ScreenContext& ctx, int id) {
    for (int l = 0; l < ctx.liveCount; ++l)
        if (ctx.live[l].id == id) return l;
    return -1;
}

// Matched blobs replace their live entries; returns the seen flags through `seen`.
void RefreshSeenEntries(ScreenContext& ctx, bool* seen) {
    for (int l = 0; l < ctx.liveCount; ++l) seen[l] = false;
    for (int b = 0; b < ctx.blobCount; ++b) {
        const BlobRecord& blob = ctx.blobs[b];
        if (blob.age == -1) continue;
        const int l = FindLive(ctx, blob.id);
        if (l < 0) continue;
        ctx.live[l] = blob;
        seen[l] = true;
    }
}

// Entries missing from this scan age by a miss; they stay while they are old
// enough and have not passed the miss limit. An entry that was never reported
// goes at once: the minimum age follows this scan's blob count, and without
// this a pair seen for a single scan (minimum age 3) would surface in the
// next, empty scan (minimum age 1) after it had already gone.
void AgeMissingEntries(ScreenContext& ctx, const bool* seen, LifeRules rules) {
    int kept = 0;
    for (int l = 0; l < ctx.liveCount; ++l) {
        BlobRecord& entry = ctx.live[l];
        if (!seen[l]) {
            entry.missed += 1;
            entry.vx = 0.0f;
            entry.vy = 0.0f;
            const bool everReported = entry.trackedSteps > 0;
            if (!everReported || entry.age < rules.minimumAge || entry.missed >= rules.missLimit) continue;
        }
        if (kept != l) ctx.live[kept] = entry;
        ++kept;
    }
    ctx.liveCount = kept;
}

// New touches join the live list; one that finds the list full is dropped.
void AddNewEntries(ScreenContext& ctx) {
    for (int b = 0; b < ctx.blobCount && ctx.liveCount < TESSELLOR_MAX_BLOBS; ++b) {
        const BlobRecord& blob = ctx.blobs[b];
        if (blob.age != -1) continue;
        BlobRecord& entry = ctx.live[ctx.liveCount++];
        entry = blob;
        entry.vx = 0.0f;
        entry.vy = 0.0f;
        entry.age = 1;
        entry.missed = 0;
    }
}

// Stable: records of equal age keep their order.
void SortOldestFirst(BlobRecord* records, int count) {
    for (int i = 1; i < count; ++i) {
        if (records[i].age <= records[i - 1].age) continue;
        const BlobRecord moving = records[i];
        int j = i;
        for (; j > 0 && records[j - 1].age < moving.age; --j) records[j] = records[j - 1];
        records[j] = moving;
    }
}

void FreezeJitter(const ScreenContext& ctx, BlobRecord& touch) {
    if (touch.age >= kFreezeAge) return;
    if (DistanceMm(ctx, touch.x - touch.lastX, touch.y - touch.lastY) >= kFreezeDistanceMm) return;
    touch.x = touch.lastX;
    touch.y = touch.lastY;
    touch.vx = 0.0f;
    touch.vy = 0.0f;
}

void CopyToTracked(const BlobRecord& entry, TrackedTouch& touch) {
    touch.x = entry.x;
    touch.y = entry.y;
    touch.id = entry.id;
    touch.vx = entry.vx;
    touch.vy = entry.vy;
    touch.age = entry.age;
    touch.missed = entry.missed;
    touch.trackedSteps = entry.trackedSteps;
    touch.stillFrames = entry.stillFrames;
    touch.lastX = entry.lastX;
    touch.lastY = entry.lastY;
    touch.rawX = entry.rawX;
    touch.rawY = entry.rawY;
    touch.histX = entry.histX;
    touch.histY = entry.histY;
    touch.extra[0] = entry.prevX;
    touch.extra[1] = entry.prevY;
    touch.extra[2] = entry.area;
}

}  // namespace

LifeRules ChooseLifeRules(const ScreenContext& ctx) {
    if (ctx.diagonal < 46.0f || ctx.fastFrame) {
        const int age = ctx.blobCount <= 1 ? 1 : ctx.blobCount == 2 ? 3 : 5;
        return {age, 5};
    }
    return {ctx.blobCount == 1 ? 1 : 3, 3};
}

// The output records keep the lastX/lastY their touch carried (the centre of
// the previous scan), which the jitter freeze compares with; the live entries
// take their centre as lastX/lastY for the next scan. Each entry reported
// counts one more scan in trackedSteps.
void UpdateLiveTouches(ScreenContext& ctx, LifeRules rules) {
    bool seen[TESSELLOR_MAX_BLOBS];
    RefreshSeenEntries(ctx, seen);
    AgeMissingEntries(ctx, seen, rules);
    AddNewEntries(ctx);
    int out = 0;
    for (int l = 0; l < ctx.liveCount; ++l) {
        BlobRecord& entry = ctx.live[l];
        if (entry.age < rules.minimumAge) continue;
        entry.trackedSteps += 1;
        ctx.blobs[out++] = entry;
        entry.lastX = entry.x;
        entry.lastY = entry.y;
    }
    ctx.blobCount = out;
}

void FinishOutput(ScreenContext& ctx, bool freezeYoungTouches) {
    SortOldestFirst(ctx.blobs, ctx.blobCount);
    if (freezeYoungTouches)
        for (int b = 0; b < ctx.blobCount; ++b) FreezeJitter(ctx, ctx.blobs[b]);
    for (int l = 0; l < ctx.liveCount; ++l) CopyToTracked(ctx.live[l], ctx.tracked[l]);
    ctx.trackedCount = ctx.liveCount;
}

}  // namespace tessellor::blob
