// Every model: beam words -> payload (encoder) -> fill -> fix gives the words back.
#include "Tessellor/codec/PayloadEncoder.h"
#include "Tessellor/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace tessellor::test {
namespace {

using codec::FrameModel;

std::vector<uint16_t> FillAndFix(const FrameModel& model, const std::vector<uint8_t>& payload) {
    ContextPtr ctx = SetUpContext(model);
    SkyPlateDataFill(ctx.get(), payload.data(), static_cast<int>(payload.size()));
    SkyplateDataFix(ctx.get());
    return codec::PhysicalWords(model.geometry, *ctx);
}

void ExpectRoundTrip(const FrameModel& model, const std::vector<uint16_t>& words, const char* pattern) {
    const std::vector<uint8_t> payload = codec::EncodeScanPayload(model.geometry, words);
    ASSERT_FALSE(payload.empty()) << model.name;
    const std::vector<uint16_t> decoded = FillAndFix(model, payload);
    ASSERT_EQ(decoded.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const uint16_t carried = codec::CarriedBits(model.geometry, static_cast<int>(i));
        ASSERT_EQ(decoded[i] & carried, words[i] & carried)
            << model.name << ", " << pattern << ", word " << i << " of " << words.size();
    }
}

// Row 7 of format B shares bit 0 of its partial byte among the LEDs of that
// byte; the models keep that byte at one LED, so random words round-trip.
class RoundTrip : public ::testing::TestWithParam<FrameModel> {};

TEST_P(RoundTrip, RandomAndUniformScans) {
    const FrameModel& model = GetParam();
    const size_t count = static_cast<size_t>(model.geometry.ledsX + model.geometry.ledsY);
    std::mt19937 rng(1234);
    for (int scan = 0; scan < 20; ++scan) ExpectRoundTrip(model, RandomWords(rng, count), "random");
    ExpectRoundTrip(model, std::vector<uint16_t>(count, 0xFFFF), "all lit");
    ExpectRoundTrip(model, std::vector<uint16_t>(count, 0x0000), "all blocked");
    // A touch: a block of LEDs with every beam blocked among lit ones.
    std::vector<uint16_t> touch(count, 0xFFFF);
    for (size_t i = count / 3; i < count / 3 + 4; ++i) touch[i] = 0;
    ExpectRoundTrip(model, touch, "touch");
}

std::string ModelName(const ::testing::TestParamInfo<FrameModel>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(KnownModels, RoundTrip, ::testing::ValuesIn(codec::InfraredFrameModels()), ModelName);
INSTANTIATE_TEST_SUITE_P(LargeModels, RoundTrip, ::testing::ValuesIn(codec::LargeFrameModels()), ModelName);

TEST(PayloadEncoder, LongRunsNeverSpellTheEndMark) {
    // 300 receivers that all read 0x7F (every 7-beam direction lit) must not be
    // coded as 0xFF 0xFF.
    const FrameModel& model = codec::FrameModelNamed("E65-7");
    ASSERT_EQ(model.geometry.beamsX, 7);
    const std::vector<uint8_t> payload = codec::EncodeScanPayload(
        model.geometry,
        std::vector<uint16_t>(static_cast<size_t>(model.geometry.ledsX + model.geometry.ledsY), 0xFFFF));
    for (size_t i = 0; i + 4 < payload.size(); ++i)
        ASSERT_FALSE(payload[i] == 0xFF && payload[i + 1] == 0xFF) << "end mark at " << i;
}

}  // namespace
}  // namespace tessellor::test
