// Decoding details that a round trip cannot show: the exact layout examples of
// the formats, short payloads, the virtual edge LEDs, the scan count and the
// output mirroring per model.
#include "Tessellor/src/decoders.h"
#include "Tessellor/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace tessellor::test {
namespace {

using codec::FrameModel;
using codec::FrameModelNamed;
using codec::InfraredFrameModels;

TEST(FormatA, ShortBitmapsStartWithTheirPaddingBits) {
    // nY = 10, gY = 2: bitmap 1 has 6 bits after 2 unused ones; its first bit is
    // direction -2 (word bit 4) of Y LED 4.
    ContextPtr ctx = SetUpContext({21.5f, 16, 10, 5, 5, 2, 2}, 0, 0);
    const uint8_t payload[] = {0xA0};  // 1010 0000: pad bits set, first used bit set
    SkyPlateDataFill(ctx.get(), payload, sizeof payload);
    EXPECT_EQ(+ctx->beamWords[4], 1u << 4);
    EXPECT_EQ(+ctx->beamWords[5], 0u);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(+ctx->beamWords[j], 0u) << "padding bit stored at LED " << j;
}

TEST(FormatE, RunsExpandAndTheReadStopsBeforeTheLastFourBytes) {
    uint8_t buffer[kExpansionBytes];
    const uint8_t withTail[] = {0x85, 0x02, 0x03, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    ASSERT_EQ(ExpandRunLength(withTail, sizeof withTail, buffer), 4);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), (std::vector<uint8_t>{5, 5, 5, 3, 0}));

    ASSERT_EQ(ExpandRunLength(withTail, 5, buffer), 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{5, 5, 5, 0}));
}

TEST(FormatE, ExpansionNeverPassesItsBuffer) {
    std::vector<uint8_t> payload;
    for (int i = 0; i < 20; ++i) payload.insert(payload.end(), {0x81, 0xFE});  // 20 runs of 255
    payload.insert(payload.end(), {0x7F, 0x7F, 0x7F, 0x7F});
    uint8_t buffer[kExpansionBytes + 1];
    buffer[kExpansionBytes] = 0xAB;
    EXPECT_EQ(ExpandRunLength(payload.data(), static_cast<int>(payload.size()), buffer), kExpansionBytes);
    EXPECT_EQ(buffer[kExpansionBytes], 0xAB);
    EXPECT_EQ(buffer[kExpansionBytes - 1], 1);
}

TEST(FormatE, ReceiverBytesBecomeDirectionsOfTheSendingLeds) {
    const FrameModel& model = FrameModelNamed("E65-5");
    ContextPtr ctx = SetUpContext(model.geometry, 0, 0);
    // Receiver 20 of the Y row: straight beam of LED 20 and the beam from LED
    // 20 + gap (direction -1, word bit 3); receiver 0 of the X row: from LED 2 * gap.
    std::vector<uint8_t> payload(20, 0);
    payload.push_back(0x03);
    payload.resize(model.geometry.ledsY, 0);
    payload.push_back(0x04);
    payload.insert(payload.end(), {0xFF, 0xFF, 0, 0});
    SkyPlateDataFill(ctx.get(), payload.data(), static_cast<int>(payload.size()));
    const int gap = model.geometry.gapY;
    EXPECT_EQ(+ctx->beamWords[20], 1u << 2);
    EXPECT_EQ(+ctx->beamWords[20 + gap], 1u << 3);
    EXPECT_EQ(+ctx->beamWords[model.geometry.ledsY + 2 * model.geometry.gapX], 1u << 4);
    EXPECT_EQ(+ctx->flipX, 0);
    EXPECT_EQ(+ctx->flipY, 0);
}

TEST(DataFix, VirtualEdgeLedsReadAsWord0x80) {
    ContextPtr ctx = SetUpContext(FrameModelNamed("A21").geometry, 1, 1);
    const std::vector<uint8_t> lit(200, 0xFF);
    SkyPlateDataFill(ctx.get(), lit.data(), static_cast<int>(lit.size()));
    SkyplateDataFix(ctx.get());
    const int nY = ctx->nY, last = ctx->ledTotal - 1;
    for (int w : {0, nY - 1, nY, last}) EXPECT_EQ(+ctx->beamWords[w], 0x80) << "word " << w;
    EXPECT_EQ(+ctx->beamWords[1] & 0x04, 0x04) << "first physical Y LED keeps its straight beam";
}

TEST(DataFix, EveryFixCountsOneScanWhateverTheModel) {
    for (const FrameModel& model : InfraredFrameModels()) {
        ContextPtr ctx = SetUpContext(model);
        for (int scan = 1; scan <= 3; ++scan) {
            SkyPlateDataFill(ctx.get(), nullptr, 0);
            SkyplateDataFix(ctx.get());
            EXPECT_EQ(+ctx->frameCounter, scan) << model.name;
        }
        EXPECT_EQ(+ctx->nX, model.geometry.ledsX + 2 * model.extraX) << model.name;
        EXPECT_EQ(+ctx->ledTotal, ctx->nX + ctx->nY) << model.name;
    }
}

// The table's format and mirroring are what the decoder picks from the model's figures.
TEST(DataFill, FormatAndOutputMirroringFollowTheModel) {
    for (const FrameModel& model : InfraredFrameModels()) {
        EXPECT_EQ(FormatOf(codec::KeyOf(model.geometry)), model.format) << model.name;
        ContextPtr ctx = SetUpContext(model);
        SkyPlateDataFill(ctx.get(), nullptr, 0);
        EXPECT_EQ(+ctx->flipX, model.flipX) << model.name;
        EXPECT_EQ(+ctx->flipY, model.flipY) << model.name;
    }
}

TEST(DataFill, MissingPayloadReadsAsBlockedBeams) {
    for (const FrameModel& model : InfraredFrameModels()) {
        ContextPtr ctx = SetUpContext(model);
        for (uint16_t i = 0; i < TESSELLOR_MAX_WORDS; ++i) ctx->beamWords[i] = 0xFFFF;
        SkyPlateDataFill(ctx.get(), nullptr, 0);
        SkyplateDataFix(ctx.get());
        const std::vector<uint16_t> words = codec::PhysicalWords(model.geometry, *ctx);
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(words[i] & codec::CarriedBits(model.geometry, static_cast<int>(i)), 0)
                << model.name << " word " << i;
    }
}

TEST(DataFill, FramesWithoutAFormatKeepTheirWords) {
    for (const codec::FrameGeometry& g :
         {codec::FrameGeometry{24.0f, 92, 52, 5, 5, 4, 4}, codec::FrameGeometry{24.0f, 92, 52, 3, 3, 4, 4}}) {
        ContextPtr ctx = SetUpContext(g, 0, 0);
        ctx->beamWords[7] = 0x1234;
        const uint8_t payload[4] = {1, 2, 3, 4};
        SkyPlateDataFill(ctx.get(), payload, sizeof payload);
        EXPECT_EQ(+ctx->beamWords[7], 0x1234) << g.beamsX << " beams";
    }
}

TEST(DataFixHpMcu, RotatesPerGapGroupThenComplements) {
    ContextPtr ctx = SetUpContext({21.5f, 20, 10, 5, 5, 4, 3}, 0, 0);
    ctx->beamWords[9] = 0x8001;       // X word 9: rotated left by 9 / 4 = 2
    ctx->beamWords[20 + 7] = 0x0003;  // Y word 7 (after nX X words): rotated by 7 / 3 = 2
    SkyplateDataFixHP_MCU(ctx.get());
    EXPECT_EQ(+ctx->beamWords[9], static_cast<uint16_t>(~0x0006));
    EXPECT_EQ(+ctx->beamWords[27], static_cast<uint16_t>(~0x000C));
    EXPECT_EQ(+ctx->beamWords[0], 0xFFFF);
}

}  // namespace
}  // namespace tessellor::test
