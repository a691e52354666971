// Our camera core, loaded the way camera sessions load it: screens from configuration texts and the
// decoding of the camera touch packets that camera frames send.
#include <gtest/gtest.h>

#include <vector>

#include "SkyPlateService/engine/CameraCore.h"

namespace skyplate::service::engine {
namespace {

// One touch as the frame encodes it: an identity byte, then x, y, width and height as 16-bit
// values written low byte first.
struct Touch {
    uint8_t identity;
    uint16_t x, y, width, height;
};

// A camera touch packet as the frame sends it: two blocks, the count and 9-byte records in the first 64.
std::vector<uint8_t> CameraPacket(const std::vector<Touch>& touches, int count = -1) {
    // The count goes in byte 0 and records start at byte 1. The loop stops before a record would
    // end past byte 64, so at most seven records are written (1 + 9 × 7 = 64). The second block
    // stays zero.
    std::vector<uint8_t> packet(118, 0);
    // The count defaults to the number of records, but a test can claim more than it writes, such
    // as 8 with one record.
    packet[0] = static_cast<uint8_t>(count >= 0 ? count : static_cast<int>(touches.size()));
    for (size_t i = 0; i < touches.size() && 1 + 9 * (i + 1) <= 64; ++i) {
        uint8_t* at = packet.data() + 1 + 9 * i;
        at[0] = touches[i].identity;
        const uint16_t values[] = {touches[i].x, touches[i].y, touches[i].width, touches[i].height};
        for (int v = 0; v < 4; ++v) {
            // Little-endian: 0x3FFF is written as 0xFF, then 0x3F.
            at[1 + 2 * v] = static_cast<uint8_t>(values[v]);
            at[2 + 2 * v] = static_cast<uint8_t>(values[v] >> 8);
        }
    }
    return packet;
}

class Irisbank : public ::testing::Test {
protected:
    void SetUp() override {
        // The screen is made from the service's configuration text, and TearDown releases it.
        ASSERT_TRUE(BindCameraCore("camera", core_));
        screen_ = core_.SkyPlateCreateScreen(CameraConfigurationText().c_str());
        ASSERT_NE(screen_, nullptr);
    }
    void TearDown() override { core_.SkyplateReleaseScreen(screen_); }

    std::vector<CameraTouchRecord> Update(void* screen, const std::vector<uint8_t>& packet, int length = 64) {
        // Every byte starts as 0xEE, so bytes the core leaves unwritten show up. The buffer holds
        // seven 25-byte records plus one guard byte at index 175, which only an eighth record
        // would overwrite.
        records_.assign(25 * 7 + 1, 0xEE);
        // The length defaults to 64, the first block only. A test passes 63 to check that a short
        // packet is refused.
        const int count = core_.SkyplateUpdateBlobs(screen, packet.data(), length, records_.data());
        EXPECT_GE(count, 0);
        EXPECT_EQ(records_[25 * 7], 0xEE);  // never beyond seven records
        std::vector<CameraTouchRecord> touches;
        // Only the first count records are read, each 25 bytes after the last.
        for (int i = 0; i < count; ++i) touches.push_back(CameraTouchRecord::Read(records_.data() + 25 * i));
        return touches;
    }

    CameraCoreTable core_;
    void* screen_ = nullptr;
    std::vector<uint8_t> records_;
};

TEST_F(Irisbank, DecodesTheFramesTouchRecords) {
    // One finger, identity 3, in the middle, 2 % of the width wide and 3 % of the height high.
    auto touches = Update(screen_, CameraPacket({{3, 0x3FFF, 0x3FFF, 0x028F, 0x03D5}}));
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].x, 16383);
    EXPECT_EQ(touches[0].y, 16383);
    EXPECT_EQ(touches[0].identity, 3);
    EXPECT_EQ(touches[0].width, 655);
    EXPECT_EQ(touches[0].height, 981);
    // Bytes 9 to 16 lie between the identity at byte 8 and the width at byte 17. They must be
    // written as zero, not left at 0xEE.
    for (int b = 9; b < 17; ++b) EXPECT_EQ(records_[b], 0) << b;

    std::vector<Touch> seven;
    // Seven records exactly fill the first block. x steps by 4000, so the seventh, identity 46,
    // has x 24000.
    for (uint8_t i = 0; i < 7; ++i) seven.push_back({static_cast<uint8_t>(40 + i), uint16_t(4000 * i), 32767, 1, 2});
    touches = Update(screen_, CameraPacket(seven));
    ASSERT_EQ(touches.size(), 7u);
    EXPECT_EQ(touches[6].identity, 46);
    EXPECT_EQ(touches[6].x, 24000);
    EXPECT_EQ(touches[6].y, 32767);

    EXPECT_TRUE(Update(screen_, CameraPacket({})).empty());
}

TEST_F(Irisbank, MalformedOrShortPacketsReportNoTouch) {
    const Touch good{1, 100, 100, 5, 5};
    // A count of 8 is more than the seven records a block holds, so the whole packet is refused.
    EXPECT_TRUE(Update(screen_, CameraPacket({good}, 8)).empty());
    // x 32768 is beyond the frame's 0..32767 range. The good touch beside it is dropped too, so
    // one bad record voids the packet.
    EXPECT_TRUE(Update(screen_, CameraPacket({good, {2, 32768, 100, 5, 5}})).empty());
    EXPECT_TRUE(Update(screen_, CameraPacket({good, {2, 100, 65535, 5, 5}})).empty());
    EXPECT_TRUE(Update(screen_, CameraPacket({good}), 63).empty());
    EXPECT_TRUE(Update(nullptr, CameraPacket({good})).empty());
    EXPECT_EQ(core_.SkyplateUpdateBlobs(screen_, nullptr, 64, records_.data()), 0);
}

TEST_F(Irisbank, ScreenSizeAndBlobCountComeFromTheConfigurationText) {
    // With screenX 1000 and screenY 500, frame x 32767 becomes 1000 and y 16384 becomes 250.
    // maxBlobCount 2 keeps the first two of three records. The unknown key does not stop creation.
    void* small = core_.SkyPlateCreateScreen("screenX=1000\nscreenY=500\nmaxBlobCount=2\nunknownKey=5\n");
    ASSERT_NE(small, nullptr);
    const auto touches = Update(small, CameraPacket({{1, 32767, 16384, 9, 9}, {2, 0, 0, 1, 1}, {3, 5, 5, 1, 1}}));
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[0].x, 1000);
    EXPECT_EQ(touches[0].y, 250);
    EXPECT_EQ(touches[0].width, 9);  // sizes stay in the frame's units
    core_.SkyplateReleaseScreen(small);

    // These fail on: a non-number, a line with no '=', an empty key, a blob count of 8 (beyond
    // seven records), a zero size, and an empty value.
    for (const char* bad : {"screenX=abc\n", "garbage\n", "=5\n", "maxBlobCount=8\n", "screenY=0\n", "screenX=\n"})
        EXPECT_EQ(core_.SkyPlateCreateScreen(bad), nullptr) << bad;
    EXPECT_EQ(core_.SkyPlateCreateScreen(nullptr), nullptr);
    core_.SkyplateReleaseScreen(nullptr);
}

TEST_F(Irisbank, UnusedExportsDoNothing) {
    // The exports are bound but each returns 0.
    EXPECT_EQ(core_.SkyplateUpdatePloygons(screen_), 0);
    EXPECT_EQ(core_.SkyplateCalibration(screen_), 0);
    EXPECT_EQ(core_.SkyplateSetAttribute(screen_), 0);
    EXPECT_EQ(core_.SkyplateGetAttribute(screen_), 0);
    EXPECT_EQ(core_.SkyplateSupportScreen(screen_), 0);
}

}  // namespace
}  // namespace skyplate::service::engine
