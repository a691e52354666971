// Responsive profile, ghost elimination: the fewest blobs that explain the
// blocked beams. The classic rule confirms greedily the blob that explains
// most beams still open. Where two fingers and the two ghosts of their
// crossing shadows lie on shallow oblique beams, a ghost can explain more
// beams than either finger (its polygon spans the shadows of both), and once
// it is taken, the second ghost and one finger follow: two ghosts and a finger
// reported for two fingers. Weighing every choice among the blobs that share
// beams finds the two fingers, which explain the beams with fewer touches;
// choices that explain them alike are told apart by round fingers (TieBreak).
#include "Tessellor/src/blob_beam_lists.h"
#include "Tessellor/src/blob_disc_beams.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>

namespace tessellor::blob {
namespace {

// Blobs sharing open beams form a group; every choice of a group's blobs is
// weighed, up to 2^10 of them.
constexpr int kMaxGroupBlobs = 10;
constexpr int kMaxChoices = 1 << kMaxGroupBlobs;

struct Groups {
    int parent[TESSELLOR_MAX_BLOBS];
    int groupOf[TESSELLOR_MAX_BLOBS];  // group of a blob, -1 when no open beam passes through it
    int bitOf[TESSELLOR_MAX_BLOBS];    // the blob's bit within its group
    int members[TESSELLOR_MAX_BLOBS][kMaxGroupBlobs];
    int size[TESSELLOR_MAX_BLOBS];
    int count;
};

int Root(int* parent, int b) {
    while (parent[b] != b) b = parent[b] = parent[parent[b]];
    return b;
}

// Open beams are blocked beams that no confirmed blob explains.
void DiscardExplainedBeams(ScreenContext& ctx, const UsedLists& used) {
    for (int u = 0; u < used.count; ++u) {
        const int list = used.index[u];
        for (int e = 0; e < ListCount(ctx, list); ++e)
            if (ctx.blobs[ListBlob(ctx, list, e)].confirmed) {
                ctx.beamHits[list][0] = 0;
                break;
            }
    }
}

// Joins the blobs of every open beam into groups. False when a group grows too large.
bool FormGroups(const ScreenContext& ctx, const UsedLists& used, Groups& g) {
    bool onOpenBeam[TESSELLOR_MAX_BLOBS] = {};
    for (int b = 0; b < ctx.blobCount; ++b) {
        g.parent[b] = b;
        g.groupOf[b] = -1;
    }
    for (int u = 0; u < used.count; ++u) {
        const int list = used.index[u];
        for (int e = 0; e < ListCount(ctx, list); ++e) {
            const int b = ListBlob(ctx, list, e);
            onOpenBeam[b] = true;
            g.parent[Root(g.parent, b)] = Root(g.parent, ListBlob(ctx, list, 0));
        }
    }
    g.count = 0;
    for (int b = 0; b < ctx.blobCount; ++b) {
        if (!onOpenBeam[b]) continue;
        const int root = Root(g.parent, b);
        if (g.groupOf[root] < 0) {
            g.groupOf[root] = g.count;
            g.size[g.count++] = 0;
        }
        const int group = g.groupOf[root];
        if (g.size[group] >= kMaxGroupBlobs) return false;
        g.groupOf[b] = group;
        g.bitOf[b] = g.size[group];
        g.members[group][g.size[group]++] = b;
    }
    return true;
}

// unexplained[c]: open beams of the group that no blob of choice c passes
// through. Counted per set of blobs a beam passes through, then summed over
// subsets (each beam counts for every choice that avoids all its blobs).
void CountUnexplained(const ScreenContext& ctx, const UsedLists& used, const Groups& g, int group, int* unexplained) {
    const int choices = 1 << g.size[group];
    for (int c = 0; c < choices; ++c) unexplained[c] = 0;
    for (int u = 0; u < used.count; ++u) {
        const int list = used.index[u];
        if (ListCount(ctx, list) == 0 || g.groupOf[ListBlob(ctx, list, 0)] != group) continue;
        unsigned blobs = 0;
        for (int e = 0; e < ListCount(ctx, list); ++e) blobs |= 1u << g.bitOf[ListBlob(ctx, list, e)];
        ++unexplained[(choices - 1) & ~blobs];  // the largest choice that avoids the beam
    }
    for (int bit = 1; bit < choices; bit <<= 1)
        for (int c = choices - 1; c >= 0; --c)
            if (!(c & bit)) unexplained[c] += unexplained[c | bit];
}

int Touches(unsigned choice) { return int(std::bitset<kMaxGroupBlobs>(choice).count()); }

float ChoiceArea(const ScreenContext& ctx, const Groups& g, int group, unsigned choice) {
    float area = 0.0f;
    for (int m = 0; m < g.size[group]; ++m)
        if (choice & (1u << m)) area += ctx.blobs[g.members[group][m]].area;
    return area;
}

// Ties between choices of as many touches that explain the open beams alike:
// where a finger's shadow and a ghost's polygon block the same beams, the
// lists cannot tell them apart, but round fingers can. Typical fingers at
// the confirmed blobs and at a choice's blobs predict the oblique beams
// around the group; the choice that contradicts fewer observed ones wins, and
// the larger blobs only where they contradict as many.
class TieBreak {
public:
    TieBreak(const ScreenContext& ctx, const Groups& g, int group) : ctx_(ctx), g_(g), group_(group) {}

    // Whether `choice` beats `best` at the same cost and touch count.
    bool Better(unsigned choice, unsigned best) {
        if (ctx_.mmPerLed > 0.0f) {
            const int mine = Contradictions(choice), theirs = Contradictions(best);
            if (mine != theirs) return mine < theirs;
        }
        return ChoiceArea(ctx_, g_, group_, choice) > ChoiceArea(ctx_, g_, group_, best);
    }

private:
    int Contradictions(unsigned choice) {
        if (!collected_) Collect();
        const double diameter = kTypicalFingerMm / ctx_.mmPerLed;
        int count = 0;
        for (int b = 0; b < ctx_.blobCount; ++b)
            if (ctx_.blobs[b].confirmed) discs_[count++] = DiscAt(ctx_, ctx_.blobs[b], diameter);
        for (int m = 0; m < g_.size[group_]; ++m)
            if (choice & (1u << m)) discs_[count++] = DiscAt(ctx_, ctx_.blobs[g_.members[group_][m]], diameter);
        int contradictions = 0;
        for (int i = 0; i < beams_.count; ++i) contradictions += Contradicts(discs_, count, beams_.beams[i]);
        return contradictions;
    }

    // The oblique beams around the group's blobs.
    void Collect() {
        collected_ = true;
        double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
        for (int m = 0; m < g_.size[group_]; ++m) {
            const BlobRecord& blob = ctx_.blobs[g_.members[group_][m]];
            const double u = blob.x / ctx_.pitchX, v = blob.y / ctx_.pitchY;
            u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
        }
        const double reach = kTypicalFingerMm / ctx_.mmPerLed;
        CollectObliqueBeams(ctx_, u0 - reach, u1 + reach, v0 - reach, v1 + reach, beams_);
    }

    const ScreenContext& ctx_;
    const Groups& g_;
    int group_;
    bool collected_ = false;
    BeamSet beams_;
    Disc discs_[TESSELLOR_MAX_BLOBS];
};

// The choice of least cost: each blob costs just under `acceptBeams` beams,
// each beam left unexplained one. Equal costs: fewer touches, then the tie break.
unsigned BestChoice(const ScreenContext& ctx, const Groups& g, int group, const int* unexplained, int acceptBeams) {
    const int blobCost2 = 2 * acceptBeams - 1;  // in half beams
    unsigned best = 0;
    int bestCost = 2 * unexplained[0];
    TieBreak tie(ctx, g, group);
    for (unsigned choice = 1; choice < (1u << g.size[group]); ++choice) {
        const int cost = blobCost2 * Touches(choice) + 2 * unexplained[choice];
        if (cost > bestCost) continue;
        const int fewer = Touches(choice) - Touches(best);
        if (cost < bestCost || fewer < 0 || (fewer == 0 && tie.Better(choice, best))) {
            bestCost = cost;
            best = choice;
        }
    }
    return best;
}

}  // namespace

bool ConfirmByLeastExplanation(ScreenContext& ctx, const UsedLists& used, int acceptBeams) {
    DiscardExplainedBeams(ctx, used);
    Groups g;
    if (!FormGroups(ctx, used, g)) return false;
    int unexplained[kMaxChoices];
    for (int group = 0; group < g.count; ++group) {
        CountUnexplained(ctx, used, g, group, unexplained);
        const unsigned best = BestChoice(ctx, g, group, unexplained, acceptBeams);
        for (int m = 0; m < g.size[group]; ++m)
            if (best & (1u << m)) ctx.blobs[g.members[group][m]].confirmed = 1;
    }
    return true;
}

}  // namespace tessellor::blob
