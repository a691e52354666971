/*
 * Checks the background learning done inside SkyplateDataFix against a recount made from scratch,
 * and the calls that save, record and reload the mask. RecountMask rebuilds the expected mask from
 * the context's history ring, and the parameterised test compares it with the live mask after
 * every sampled scan of 1400 random ones. The Learning fixture pins the sampling schedule, the tie
 * rule, the blob rule after scan 450 and the eraseBackground switch, using one blocked straight
 * beam. BackgroundFile works in a temporary folder that each test makes and removes.
 */
#include "Tessellor/src/internal.h"
#include "Tessellor/tests/TestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace tessellor::test {
namespace {

// The recount that learning must match: after every sample, vote over the used
// slots of the history from scratch; a beam the newest sample saw lit is not masked, and
// nothing before the first phase's tenth sample.
std::vector<uint16_t> RecountMask(const ScreenContext& ctx) {
    const int beams = ctx.beamsX;
    // Up to scan 450 only slots 0..historyIndex-1 hold samples; after that the whole ring counts.
    const int slots = ctx.frameCounter < 451 ? ctx.historyIndex : TESSELLOR_HISTORY_USED;
    std::vector<int> counters(static_cast<size_t>(beams * ctx.ledTotal), 0);
    for (int slot = 0; slot < slots; ++slot)
        for (int led = 0; led < ctx.ledTotal; ++led)
            for (int b = 0; b < beams; ++b) {
                // b = 0 is the word's top beam bit: with 5 beams, b = 2 gives 16 >> 2 = 4, the
                // straight beam's bit 2.
                const int bit = ((1 << (beams - 1)) >> b);
                // With 15 beams only the odd bits 1..13 (0x2AAA) take part in the vote.
                if (beams == 15 && (bit & 0x2AAA) == 0) continue;
                // A lit sample votes -1 and a blocked one +1, so a positive counter means more
                // blocked than lit samples.
                counters[static_cast<size_t>(beams * led + b)] += (ctx.history[slot][led] & bit) ? -1 : 1;
            }
    std::vector<uint16_t> mask(TESSELLOR_MAX_WORDS, 0xFFFF);
    if (ctx.frameCounter < 451 && ctx.historyIndex < 10) return mask;  // too few samples yet
    // The slot just before historyIndex, wrapping to the ring's end when historyIndex is 0.
    const int newest = (ctx.historyIndex + TESSELLOR_HISTORY_USED - 1) % TESSELLOR_HISTORY_USED;
    for (int led = 0; led < ctx.ledTotal; ++led)
        for (int b = 0; b < beams; ++b)
            if (counters[static_cast<size_t>(beams * led + b)] >= 1 &&
                (ctx.history[newest][led] & ((1 << (beams - 1)) >> b)) == 0)
                mask[static_cast<size_t>(led)] &= static_cast<uint16_t>(~((1 << (beams - 1)) >> b));
    return mask;
}

std::vector<uint16_t> MaskOf(const ScreenContext& ctx) {
    std::vector<uint16_t> mask(TESSELLOR_MAX_WORDS);
    // Covers the full word capacity, so stray changes past ledTotal also make the comparison fail.
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = ctx.backgroundMask[i];
    return mask;
}

// One scan: the given words as the decoded physical words, then the fix.
void Scan(ScreenContext& ctx, const std::vector<uint16_t>& fullWords) {
    // Only the first fullWords.size() words are written; the rest keep what the previous scan
    // left.
    for (size_t i = 0; i < fullWords.size(); ++i) ctx.beamWords[i] = fullWords[i];
    // Plain 5-beam frames at 24 inches keep their words through fill and fix.
    SkyplateDataFix(&ctx);
}

// Words whose beams are blocked with a probability that differs per beam, so
// that some beams end up masked, some not and some near the tie.
std::vector<uint16_t> BiasedWords(std::mt19937& rng, int count, const std::vector<double>& blockedChance) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<uint16_t> words(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i)
        for (int bit = 0; bit < 16; ++bit)
            if (u(rng) >= blockedChance[static_cast<size_t>((i * 16 + bit) % blockedChance.size())])
                words[static_cast<size_t>(i)] |= static_cast<uint16_t>(1u << bit);
    return words;
}

struct LearningCase {
    const char* name;
    codec::FrameGeometry geometry;
};

class LearningMatchesRecount : public ::testing::TestWithParam<LearningCase> {};

TEST_P(LearningMatchesRecount, OverLongRandomScanSequences) {
    const LearningCase& c = GetParam();
    ContextPtr ctx = SetUpContext(c.geometry, 0, 0);
    std::mt19937 rng(77);
    std::vector<double> chance(97);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // About 30% of beams get a uniform random chance, the rest 0.02 (nearly always lit) or 0.5
    // (near the tie).
    for (double& p : chance) p = u(rng) < 0.3 ? u(rng) : (u(rng) < 0.5 ? 0.02 : 0.5);
    int samples = 0;
    for (int scan = 1; scan <= 1400; ++scan) {
        ctx->lastBlobCount = (rng() % 4 == 0) ? 1 : 0;  // after scan 450 such scans are skipped
        const int before = ctx->historyIndex;
        Scan(*ctx, BiasedWords(rng, ctx->ledTotal, chance));
        // A scan that wrote no history slot gives no sample and has nothing new to compare.
        if (ctx->historyIndex == before) continue;
        ++samples;
        ASSERT_EQ(MaskOf(*ctx), RecountMask(*ctx)) << c.name << " at scan " << scan;
    }
    EXPECT_GT(samples, 117 + 150);  // the whole first phase and more than one full ring
}

INSTANTIATE_TEST_SUITE_P(Frames, LearningMatchesRecount,
                         ::testing::Values(LearningCase{"five beams", {24.0f, 60, 34, 5, 5, 4, 4}},
                                           LearningCase{"fifteen beams", {24.0f, 40, 24, 15, 15, 2, 2}}),
                         [](const auto& info) { return std::to_string(info.index); });

class Learning : public ::testing::Test {
protected:
    // 24-inch 5-beam frame: no payload format, so the words set here stay.
    ContextPtr ctx_ = SetUpContext({24.0f, 60, 34, 5, 5, 4, 4}, 0, 0);
    // 0x1F lights all five beams of every LED.
    std::vector<uint16_t> lit_ = std::vector<uint16_t>(static_cast<size_t>(ctx_->ledTotal), 0x1F);

    std::vector<uint16_t> BlockedStraightBeamOf(int led) const {
        std::vector<uint16_t> words = lit_;
        // 0x1B clears bit 2: only the straight beam is blocked, which the mask shows as 0xFFFB.
        words[static_cast<size_t>(led)] = 0x1B;
        return words;
    }
    void ScanUntil(int scan, const std::vector<uint16_t>& words) {
        while (ctx_->frameCounter < scan) Scan(*ctx_, words);
    }
};

TEST_F(Learning, NothingIsMaskedBeforeTheTenthSample) {
    // Samples from scan 102, every third: the tenth is scan 129.
    ScanUntil(128, BlockedStraightBeamOf(5));
    EXPECT_EQ(+ctx_->backgroundMask[5], 0xFFFF);
    ScanUntil(129, BlockedStraightBeamOf(5));
    EXPECT_EQ(+ctx_->backgroundMask[5], 0xFFFB) << "blocked in all ten samples: masked";
}

TEST_F(Learning, ABeamBlockedInExactlyHalfTheSlotsStaysUsable) {
    // No samples yet; each later step of three scans takes exactly one sample.
    ScanUntil(101, lit_);
    for (int sample = 0; sample < 10; ++sample) {
        ScanUntil(ctx_->frameCounter + 3, sample % 2 == 0 ? BlockedStraightBeamOf(5) : lit_);
        if (sample % 2 == 1) {
            // Ten samples give five blocked and five lit, a counter of 0, so the beam stays
            // usable.
            EXPECT_EQ(+ctx_->backgroundMask[5], 0xFFFF) << "after " << sample + 1 << " samples";
        }
    }
    ScanUntil(ctx_->frameCounter + 3, BlockedStraightBeamOf(5));
    // The eleventh sample is blocked: six against five gives a counter of +1 and the newest sample
    // is blocked, so the beam is masked.
    EXPECT_EQ(+ctx_->backgroundMask[5], 0xFFFB) << "six of eleven";
}

TEST_F(Learning, AfterScan450OnlyScansWithoutBlobsAreSampled) {
    ScanUntil(450, lit_);
    const int slot = ctx_->historyIndex;
    ctx_->lastBlobCount = 2;
    // With blobs reported, scans 451..456 write no slot.
    ScanUntil(456, BlockedStraightBeamOf(5));
    EXPECT_EQ(+ctx_->historyIndex, slot);
    ctx_->lastBlobCount = 0;
    // Once the blob count is 0 again, three scans add exactly one sample.
    ScanUntil(459, BlockedStraightBeamOf(5));
    EXPECT_EQ(+ctx_->historyIndex, slot + 1);
}

TEST_F(Learning, ClearedEraseBackgroundStopsLearningAndMasking) {
    ctx_->eraseBackground = 0;
    ScanUntil(300, BlockedStraightBeamOf(5));
    EXPECT_EQ(+ctx_->historyIndex, 0);
    EXPECT_EQ(+ctx_->backgroundMask[5], 0xFFFF);
}

TEST_F(Learning, MaskingLightsMaskedBeamsOfPhysicalLedsOnly) {
    // One virtual edge LED at each end of each row, so index 0 and the last index are virtual.
    ContextPtr ctx = SetUpContext({24.0f, 60, 34, 5, 5, 4, 4}, 1, 1);
    for (int i = 0; i < ctx->ledTotal; ++i) ctx->backgroundMask[i] = 0xFFFB;  // straight beams masked
    ctx->backgroundMask[3] = 0xFFFE;                                          // only direction +2 masked
    for (int i = 0; i < ctx->ledTotal; ++i) ctx->beamWords[i] = 0x0000;
    ApplyBackgroundMask(*ctx);
    EXPECT_EQ(+ctx->beamWords[0], 0x0000) << "virtual edge LED untouched";
    // The masked bits (the zero bits of the mask) are set in the word, here 0x0004.
    EXPECT_EQ(+ctx->beamWords[1], 0x0004) << "masked straight beam reads as lit";
    EXPECT_EQ(+ctx->beamWords[3], 0x0001);
    EXPECT_EQ(+ctx->beamWords[ctx->ledTotal - 1], 0x0000);
    // 93 is the 94 physical LEDs less LED 3, whose straight beam is not masked.
    EXPECT_EQ(+ctx->maskedLedCount, 60 + 34 - 1);
}

class BackgroundFile : public ::testing::Test {
protected:
    // The random seed and test name give every test its own folder, so runs do not share files.
    std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                                 ("tessellor-bg-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ContextPtr ctx_ = SetUpContext({32.0f, 60, 40, 5, 5, 3, 2}, 2, 1);  // nX + nY = 106
    void SetUp() override { std::filesystem::create_directories(dir_); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
};

TEST_F(BackgroundFile, SaveAndReloadCarryTheWholeMask) {
    // Each word's two bytes both equal i (below 256), so every word is distinct.
    for (int i = 0; i < ctx_->ledTotal; ++i) ctx_->backgroundMask[i] = static_cast<uint16_t>(0x0101 * i);
    SkyplateSaveBackgroudData(ctx_.get(), Path("bg.dat").c_str());
    // 212 bytes is 106 words of two bytes: the file holds every LED, virtual ones included.
    EXPECT_EQ(std::filesystem::file_size(Path("bg.dat")), 212u);
    std::ifstream raw(Path("bg.dat"), std::ios::binary);
    char first[4];
    raw.read(first, 4);
    EXPECT_EQ(std::string(first, 4), std::string("\x00\x00\x01\x01", 4)) << "little-endian words";

    SkyplateStartRecordBackgroud(ctx_.get());
    EXPECT_EQ(+ctx_->recording, 1);
    // Starting a recording sets the mask back to all beams usable (word 7 held 0x0707).
    EXPECT_EQ(+ctx_->backgroundMask[7], 0xFFFF);
    SkyplateReloadBackgroudData(ctx_.get(), Path("bg.dat").c_str());
    for (int i = 0; i < ctx_->ledTotal; ++i) ASSERT_EQ(+ctx_->backgroundMask[i], static_cast<uint16_t>(0x0101 * i));
}

TEST_F(BackgroundFile, StopRecordingWritesTheFile) {
    SkyplateStartRecordBackgroud(ctx_.get());
    SkyplateStopRecordBackgroud(ctx_.get(), Path("stop.dat").c_str());
    EXPECT_EQ(+ctx_->recording, 0);
    EXPECT_EQ(std::filesystem::file_size(Path("stop.dat")), 212u);
}

TEST_F(BackgroundFile, ShortOrMissingFilesChangeOnlyWhatTheyHold) {
    {
        std::ofstream shortFile(Path("short.dat"), std::ios::binary);
        // Word 0 reads 0x1234 in little-endian order; the lone 0x99 is too short for a word.
        shortFile.write("\x34\x12\x00\x00\x99", 5);  // two words and half a word
    }
    SkyplateReloadBackgroudData(ctx_.get(), Path("short.dat").c_str());
    EXPECT_EQ(+ctx_->backgroundMask[0], 0x1234);
    EXPECT_EQ(+ctx_->backgroundMask[1], 0x0000);
    // Set-up left the mask at 0xFFFF, and the short file did not reach word 2.
    EXPECT_EQ(+ctx_->backgroundMask[2], 0xFFFF);

    SkyplateReloadBackgroudData(ctx_.get(), Path("missing.dat").c_str());
    EXPECT_EQ(+ctx_->backgroundMask[0], 0x1234);
    SkyplateSaveBackgroudData(ctx_.get(), Path("no/such/folder.dat").c_str());
    // Saving does not create missing folders.
    EXPECT_FALSE(std::filesystem::exists(Path("no")));
}

}  // namespace
}  // namespace tessellor::test
