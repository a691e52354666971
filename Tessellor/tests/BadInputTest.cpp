// Bad input never reads or writes out of bounds: payloads of any length and
// content for every model, broken run-length data, oversized frames. Run under
// the sanitizer build to catch what these assertions cannot see.
#include "Tessellor/src/decoders.h"
#include "Tessellor/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace tessellor::test {
namespace {

// Guards on both sides of the context catch writes that leave it.
struct GuardedContext {
    static constexpr size_t kGuard = 4096;
    std::vector<uint8_t> area = std::vector<uint8_t>(kGuard + TESSELLOR_CONTEXT_AREA_BYTES + kGuard, 0xA5);
    ScreenContext* ctx() { return reinterpret_cast<ScreenContext*>(area.data() + kGuard); }
    explicit GuardedContext(const codec::FrameModel& model) {
        std::fill(area.begin() + kGuard, area.end() - kGuard, 0);
        codec::SetUpScreen(*ctx(), codec::FiguresOf(model));
    }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (area[i] != 0xA5 || area[area.size() - 1 - i] != 0xA5) return false;
        return true;
    }
};

// A model outside the table: only its geometry and virtual edge LEDs count here.
codec::FrameModel OddModel(const std::string& name, const codec::FrameGeometry& geometry, int extraX, int extraY) {
    codec::FrameModel model = codec::FrameModelNamed("W32");
    model.name = name;
    model.geometry = geometry;
    model.extraX = extraX;
    model.extraY = extraY;
    return model;
}

std::vector<codec::FrameModel> ModelsWithOddGeometry() {
    std::vector<codec::FrameModel> models = codec::InfraredFrameModels();
    // Format C beyond its 512 receivers, and geometries past the word capacity.
    models.push_back(OddModel("C 600 receivers", {27.0f, 380, 220, 7, 7, 14, 14}, 1, 1));
    models.push_back(OddModel("E beyond capacity", {80.0f, 900, 600, 7, 7, 12, 10}, 4, 4));
    models.push_back(OddModel("plain beyond capacity", {32.0f, 700, 500, 9, 9, 5, 5}, 0, 0));
    models.push_back(OddModel("no gaps", {19.0f, 60, 40, 7, 7, 0, 0}, 1, 1));
    return models;
}

TEST(BadInput, RandomPayloadsOfEveryLengthStayInBounds) {
    std::mt19937 rng(2024);
    std::vector<uint8_t> payload(6000);
    for (const codec::FrameModel& model : ModelsWithOddGeometry()) {
        GuardedContext guarded(model);
        for (int round = 0; round < 120; ++round) {
            const int length = round < 40 ? round : static_cast<int>(rng() % payload.size());
            const uint8_t bias = static_cast<uint8_t>(rng());  // runs of one value exercise the run-length paths
            for (int i = 0; i < length; ++i)
                payload[static_cast<size_t>(i)] = rng() % 3 == 0 ? bias : static_cast<uint8_t>(rng());
            SkyPlateDataFill(guarded.ctx(), payload.data(), length);
            SkyplateDataFix(guarded.ctx());
            if (round % 10 == 0) SkyplateDataFixHP_MCU(guarded.ctx());
        }
        EXPECT_TRUE(guarded.GuardsIntact()) << model.name;
        EXPECT_EQ(+guarded.ctx()->frameCounter, 120) << model.name;
    }
}

TEST(BadInput, BrokenRunLengthDataKeepsWhatWasExpanded) {
    const codec::FrameModel& model = codec::FrameModelNamed("E65-5");
    GuardedContext guarded(model);
    // A run whose count byte is missing, a lone 0xFF, no end mark.
    const uint8_t broken[] = {0x01, 0x82, 0x01, 0x07, 0xFF, 0x00, 0x85};
    SkyPlateDataFill(guarded.ctx(), broken, sizeof broken);
    // Read stop at length - 4 = 3: items at 0, 1 (a run of two 2s) and 3.
    EXPECT_EQ(+guarded.ctx()->beamWords[0], 1u << 2);
    EXPECT_EQ(+guarded.ctx()->beamWords[3], 1u << 2) << "receiver 3 holds 0x07: its straight beam";
    EXPECT_EQ(+guarded.ctx()->beamWords[4], 0u) << "beyond the stop: blocked";
    EXPECT_TRUE(guarded.GuardsIntact());
}

TEST(BadInput, FormatCBeyond512ReceiversDecodesEveryReceiver) {
    const codec::FrameModel model = OddModel("C 600 receivers", {27.0f, 380, 220, 7, 7, 14, 14}, 0, 0);
    GuardedContext guarded(model);
    std::vector<uint8_t> payload(600, 0xFF);     // complemented: every beam blocked
    payload[599] = static_cast<uint8_t>(~0x08);  // the straight beam of the last X LED
    SkyPlateDataFill(guarded.ctx(), payload.data(), static_cast<int>(payload.size()));
    EXPECT_EQ(+guarded.ctx()->beamWords[599], 1u << 3);
    EXPECT_EQ(+guarded.ctx()->beamWords[600], 0u);
    EXPECT_TRUE(guarded.GuardsIntact());
}

}  // namespace
}  // namespace tessellor::test
