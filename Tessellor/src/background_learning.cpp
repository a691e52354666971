#include "Tessellor/src/background_learning.h"
#include "Tessellor/src/learning_touches.h"

#include <algorithm>
#include <cstring>

namespace tessellor {
namespace {

// Which counters exist: one per LED and direction position b (0 = the most
// significant used bit), at index beams * LED + b.
struct VoteLayout {
    int beams;
    int leds;
};

VoteLayout VoteLayoutOf(const ScreenContext& ctx) {
    const int beams = ClampInt(ctx.beamsX, 0, 16);
    int leds = ClampInt(ctx.ledTotal, 0, TESSELLOR_MAX_WORDS);
    if (beams > 0) leds = std::min(leds, TESSELLOR_VOTE_COUNTERS / beams);
    return {beams, leds};
}

int BitOfPosition(const VoteLayout& layout, int b) { return layout.beams - 1 - b; }

// 15-beam frames report only the beams in the odd bits 13 down to 1.
bool Counted(const VoteLayout& layout, int b) { return layout.beams != 15 || BitOfPosition(layout, b) % 2 == 1; }

// A blocked beam votes +1 for masking, a lit one -1; sign -1 withdraws a slot.
void AddSlotVotes(ScreenContext& ctx, const VoteLayout& layout, int slot, int sign) {
    for (int led = 0; led < layout.leds; ++led) {
        const uint16_t word = ctx.history[slot][led];
        const int first = layout.beams * led;
        for (int b = 0; b < layout.beams; ++b) {
            if (!Counted(layout, b)) continue;
            const bool blocked = ((word >> BitOfPosition(layout, b)) & 1u) == 0;
            ctx.voteCounters[first + b] += blocked ? sign : -sign;
        }
    }
}

void CountSlots(ScreenContext& ctx, const VoteLayout& layout, int first, int end) {
    for (int slot = first; slot < end; ++slot) AddSlotVotes(ctx, layout, slot, +1);
}

// A beam is masked when most voting slots saw it blocked and the newest one
// did too: a beam seen lit is no obstruction of the frame (a finger that was
// there at arming has lifted), and masking it would only hide the next touch
// that lands on it.
void RebuildMask(ScreenContext& ctx, const VoteLayout& layout, int newestSlot) {
    ResetBackgroundMask(ctx);
    // A finger already on the frame at arming shows that it is one only once it moves: nothing is
    // masked before the first phase has kFirstMaskSamples samples to tell it from an obstruction.
    if (ctx.frameCounter < kFullRingScan && ctx.historyIndex < kFirstMaskSamples) return;
    for (int led = 0; led < layout.leds; ++led) {
        const int first = layout.beams * led;
        const uint16_t newest = ctx.history[newestSlot][led];
        for (int b = 0; b < layout.beams; ++b)
            if (ctx.voteCounters[first + b] >= 1 && ((newest >> BitOfPosition(layout, b)) & 1u) == 0)
                ctx.backgroundMask[led] =
                    static_cast<uint16_t>(ctx.backgroundMask[led] & ~(1u << BitOfPosition(layout, b)));
    }
}

bool ScanIsSampled(const ScreenContext& ctx) {
    const int scan = ctx.frameCounter;
    return scan > kLearningAfterScan && ctx.eraseBackground != 0 && scan % kSampleEvery == 0 &&
           (ctx.lastBlobCount == 0 || scan < kFullRingScan);
}

// The counters always hold the votes of the slots that vote at this scan: the
// first historyIndex slots before kFullRingScan, every slot from then on. The
// frame counter passes each boundary exactly once, so the switch is made there.
void KeepVotingSlotsCounted(ScreenContext& ctx, const VoteLayout& layout) {
    if (ctx.frameCounter == kLearningAfterScan + 1) {
        std::memset(ctx.voteCounters, 0, sizeof ctx.voteCounters);
        CountSlots(ctx, layout, 0, ctx.historyIndex);
    } else if (ctx.frameCounter == kFullRingScan) {
        CountSlots(ctx, layout, ctx.historyIndex, TESSELLOR_HISTORY_USED);
    }
}

}  // namespace

void LearnBackground(ScreenContext& ctx) {
    const VoteLayout layout = VoteLayoutOf(ctx);
    ctx.historyIndex = ClampInt(ctx.historyIndex, 0, TESSELLOR_HISTORY_USED - 1);
    KeepVotingSlotsCounted(ctx, layout);
    if (!ScanIsSampled(ctx)) return;

    const bool fullRing = ctx.frameCounter >= kFullRingScan;
    const int slot = ctx.historyIndex;
    if (fullRing) AddSlotVotes(ctx, layout, slot, -1);  // the oldest scan leaves the ring
    const int words = ClampInt(ctx.ledTotal, 0, TESSELLOR_MAX_WORDS);
    for (int i = 0; i < words; ++i) ctx.history[slot][i] = ctx.beamWords[i];
    // In the first phase every scan is sampled, touched or not: the beams of fingers (touches that
    // arrived or moved since the phase began) are sampled lit, so that learning never hides them.
    if (!fullRing) LightFingersInSample(ctx, slot);
    AddSlotVotes(ctx, layout, slot, +1);
    ctx.historyIndex = (slot + 1) % TESSELLOR_HISTORY_USED;
    // Before the full ring only the first historyIndex slots vote: none after a wrap.
    if (!fullRing && ctx.historyIndex == 0) std::memset(ctx.voteCounters, 0, sizeof ctx.voteCounters);
    RebuildMask(ctx, layout, slot);
}

}  // namespace tessellor
