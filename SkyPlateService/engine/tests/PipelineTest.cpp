// The scan steps with stand-in cores: limits, identifiers, calibration, rotation, the switches that decide
// what is published, and the touch table.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "Protocol/ByteCodec.h"
#include "SkyPlateService/engine/CameraPipeline.h"
#include "SkyPlateService/engine/InfraredPipeline.h"
#include "SkyPlateService/engine/SessionEnvironment.h"
#include "SkyPlateService/engine/tests/EngineTestSupport.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::service::engine {
namespace {

using testing::AliveTouches;

// What the stand-in core library reports for the next scan.
std::vector<BlobRecord> nextBlobs;
// FakeUpdate copies this into the context's enterCalibration flag each scan, so a test can raise
// the corner-press request.
int enterCalibrationNext = 0;

// It marks the context ready and returns 1, which setup treats as success.
int FakeSetup(ScreenContext* ctx, const ScreenSetupParams*) {
    ctx->ready = 1;
    return 1;
}
void FakeFill(ScreenContext*, const uint8_t*, int) {}
int FakeFix(ScreenContext*) { return 0; }
// The blobs are copied into the context's own array, and outBlobs points there, so the pipeline
// reads them as it would from the core.
int FakeUpdate(ScreenContext* ctx) {
    for (size_t i = 0; i < nextBlobs.size(); ++i) ctx->blobs[i] = nextBlobs[i];
    ctx->outBlobs = ctx->blobs;
    ctx->outCount = static_cast<int32_t>(nextBlobs.size());
    ctx->enterCalibration = enterCalibrationNext;
    return 1;
}
void FakeNothing(ScreenContext*) {}
void FakePath(ScreenContext*, const char*) {}
int FakeCalibration(ScreenContext*, float, float, float, float, float, float, float, float) { return 1; }
int FakeCalibrationEx(ScreenContext*, float, float, float, float, float, float, float, float, float, float, float,
                      float, float, float, float, float) {
    return 1;
}

// Every export the infrared setup needs is filled in. Test 667 clears one to show that setup then
// refuses. SkyplateSetScanTime is left as the table's default.
CoreLibraryTable FakeCore() {
    CoreLibraryTable table;
    table.SkyplateScreenSetup = FakeSetup;
    table.SkyplateUpdateBlobs = FakeUpdate;
    table.SkyplateDataFix = FakeFix;
    table.SkyplateScreenCalibration = FakeCalibration;
    table.SkyplateScreenCalibrationEx = FakeCalibrationEx;
    table.SkyPlateDataFill = FakeFill;
    table.SkyplateDataFixHP_MCU = FakeNothing;
    table.SkyplateReloadBackgroudData = FakePath;
    table.SkyplateSaveBackgroudData = FakePath;
    table.SkyplateStartRecordBackgroud = FakeNothing;
    table.SkyplateStopRecordBackgroud = FakePath;
    return table;
}

// The size (0.02 by 0.03, area 0.0006) is the same for every blob. Tests can then check that it
// passes through, or that width and height swap on rotation.
BlobRecord Blob(int id, float x, float y) {
    BlobRecord blob{};
    blob.id = id;
    blob.x = x;
    blob.y = y;
    blob.sizeX = 0.02f;
    blob.sizeY = 0.03f;
    blob.area = 0.0006f;
    return blob;
}

// This is a 96 × 54 LED frame with a limit of 10 contacts. Both TUIO outputs are on, because with
// both off the table is never published (see test 645).
SessionBlocks InfraredBlocks() {
    SessionBlocks blocks;
    blocks.config.lcdSize = 21;
    blocks.config.ledX = 96;
    blocks.config.ledY = 54;
    blocks.config.lineX = blocks.config.lineY = 5;
    blocks.config.ledGapX = blocks.config.ledGapY = 8;
    blocks.info.contacts = 10;
    blocks.softwareMode.tuioUdpMode = 1;
    blocks.softwareMode.tuioTcpMode = 1;
    return blocks;
}

// The default is 59 zero bytes. length is copied from the data before the data is moved into the
// packet.
std::unique_ptr<ZelSource::DevicePacket> ScanPacket(std::vector<uint8_t> data = std::vector<uint8_t>(59)) {
    auto packet = std::make_unique<ZelSource::DevicePacket>();
    packet->identifier = 10;
    packet->length = static_cast<int>(data.size());
    packet->data = std::move(data);
    return packet;
}

class InfraredStep : public ::testing::Test {
protected:
    // The touch table gives each frame slot 48 entries, so slot 2's touches land at entries 96 +
    // identity.
    void SetUp() override { context_.slot = 2; }
    void TearDown() override {
        // The touch table and the globals are shared by the whole process. Each slot is cleared so
        // no later test sees this test's touches or blobs.
        for (int slot = 0; slot < TouchTable::kSlots; ++slot) ServiceTouchTable().Publish(slot, 0, nullptr);
        nextBlobs.clear();
        enterCalibrationNext = 0;
    }
    void Scan(const std::vector<BlobRecord>& blobs) {
        // The blobs must be set before the step, because FakeUpdate reads them during it.
        nextBlobs = blobs;
        pipeline_.InfraredScanStep(ScanPacket());
    }

    tests::LogCapture log_;
    DeviceContext context_;
    CoreLibraryTable core_ = FakeCore();
    DriverOutput driver_{nullptr, {}};
    InfraredPipeline pipeline_{context_, core_, driver_};
};

// These record what the scan-time export received and what it held when the update ran. Together
// they show the time is given before the update.
int64_t givenScanTime = 0;
int64_t scanTimeAtUpdate = 0;
int FakeSetScanTime(ScreenContext*, int64_t ns) {
    givenScanTime = ns;
    return 1;
}
int FakeUpdateNotingTheTime(ScreenContext* ctx) {
    scanTimeAtUpdate = givenScanTime;
    return FakeUpdate(ctx);
}

TEST_F(InfraredStep, TheScanGoesToTheLibraryWithTheTimeItWasRead) {
    core_.SkyplateSetScanTime = FakeSetScanTime;
    core_.SkyplateUpdateBlobs = FakeUpdateNotingTheTime;
    ASSERT_TRUE(pipeline_.SetUpInfrared(InfraredBlocks()));
    auto packet = ScanPacket();
    packet->arrivalNs = 123'456'789'000;
    pipeline_.InfraredScanStep(std::move(packet));
    EXPECT_EQ(scanTimeAtUpdate, 123'456'789'000);
    // A library without the export still runs every scan.
    core_.SkyplateSetScanTime = nullptr;
    givenScanTime = scanTimeAtUpdate = 0;
    packet = ScanPacket();
    packet->arrivalNs = 5;
    pipeline_.InfraredScanStep(std::move(packet));
    EXPECT_EQ(scanTimeAtUpdate, 0);
}

TEST_F(InfraredStep, FortyTouchesAreCutTo32AndThenToTheTouchLimit) {
    ASSERT_TRUE(pipeline_.SetUpInfrared(InfraredBlocks()));
    std::vector<BlobRecord> blobs;
    for (int i = 0; i < 40; ++i) blobs.push_back(Blob(i, 0.01f * i, 0.5f));
    Scan(blobs);
    EXPECT_TRUE(log_.Contains("Touches overflow! 40 "));
    EXPECT_TRUE(log_.Contains("Current touch 40"));
    const auto alive = AliveTouches();
    // Forty blobs are cut to 32, then to the 10 contacts. The kept ones are identities 0 to 9, at
    // entries 96 to 105.
    ASSERT_EQ(alive.size(), 10u);  // the information block's contacts
    for (int i = 0; i < 10; ++i) EXPECT_EQ(alive[i].first, 96 + i);
}

TEST_F(InfraredStep, SlotTwoIdentityFiveIsEntry101) {
    ASSERT_TRUE(pipeline_.SetUpInfrared(InfraredBlocks()));
    Scan({Blob(5, 0.3f, 0.4f)});
    const auto alive = AliveTouches();
    ASSERT_EQ(alive.size(), 1u);
    // The entry is 2 × 48 + 5 = 101, and the published identifier takes the same value.
    EXPECT_EQ(alive[0].first, 101);
    EXPECT_FLOAT_EQ(alive[0].second.x, 0.3f);
    EXPECT_FLOAT_EQ(alive[0].second.y, 0.4f);
    EXPECT_FLOAT_EQ(alive[0].second.width, 0.02f);
    EXPECT_FLOAT_EQ(alive[0].second.height, 0.03f);
    EXPECT_FLOAT_EQ(alive[0].second.area, 0.0006f);
    EXPECT_EQ(alive[0].second.identifier, 101);

    Scan({});  // the touch has gone
    EXPECT_TRUE(AliveTouches().empty());
}

TEST_F(InfraredStep, CalibratedFrameMapsTouchesAndDropsThoseItCannotMap) {
    SessionBlocks blocks = InfraredBlocks();
    // The nodes sit at 10 %, 50 % and 90 % of 65535 on both axes, row by row: i % 3 is the column
    // and i / 3 the row.
    for (int i = 0; i < 9; ++i)  // the active area spans 10 % to 90 % of the beams
        blocks.pointCalibration.points[i] = {static_cast<uint16_t>(65535 * (0.1 + 0.4 * (i % 3))),
                                             static_cast<uint16_t>(65535 * (0.1 + 0.4 * (i / 3)))};
    ASSERT_TRUE(pipeline_.SetUpInfrared(blocks));
    ASSERT_TRUE(pipeline_.IsCalibrated());
    // Blob 1 maps to ((0.3 − 0.1) / 0.8, (0.62 − 0.1) / 0.8) = (0.25, 0.65). Blob 2, at x 5, is
    // far from every border edge and is dropped. That leaves entries 97 and 99 with a gap at 98.
    Scan({Blob(1, 0.3f, 0.62f), Blob(2, 5.0f, 0.5f), Blob(3, 0.5f, 0.5f)});  // the second is far outside
    const auto alive = AliveTouches();
    ASSERT_EQ(alive.size(), 2u);
    EXPECT_EQ(alive[0].first, 97);
    EXPECT_NEAR(alive[0].second.x, 0.25f, 1e-3);
    EXPECT_NEAR(alive[0].second.y, 0.65f, 1e-3);
    EXPECT_EQ(alive[1].first, 99);
    EXPECT_NEAR(alive[1].second.x, 0.5f, 1e-3);
}

TEST_F(InfraredStep, FirstHalfOfTheCalibrationItemDecidesWhetherTheFrameIsCalibrated) {
    SessionBlocks blocks = InfraredBlocks();
    // Each point is two 16-bit values (4 bytes), so the first 18 bytes cover points 0 to 3 and
    // half of point 4. Point 5 is not looked at, so the frame counts as uncalibrated.
    blocks.pointCalibration.points[5] = {1000, 1000};  // beyond the first 18 bytes
    ASSERT_TRUE(pipeline_.SetUpInfrared(blocks));
    EXPECT_FALSE(pipeline_.IsCalibrated());
    // Now the first half is nonzero, so a fit is tried. The other nodes are still zero, so it
    // fails and is logged.
    blocks.pointCalibration.points[0] = {1000, 1000};  // set, but the points leave flat triangles
    ASSERT_TRUE(pipeline_.SetUpInfrared(blocks));
    EXPECT_FALSE(pipeline_.IsCalibrated());
    EXPECT_TRUE(log_.Contains("Point calibration rejected"));
}

TEST_F(InfraredStep, RotatesToTheFramesOrientationUnlessWindows7ReportsAreOn) {
    SessionBlocks blocks = InfraredBlocks();
    blocks.orientation = 1;
    ASSERT_TRUE(pipeline_.SetUpInfrared(blocks));
    Scan({Blob(0, 0.25f, 0.75f)});
    auto alive = AliveTouches();
    ASSERT_EQ(alive.size(), 1u);
    // At 90° the point (0.25, 0.75) becomes (0.25, 0.25), and width and height swap, so the width
    // reads 0.03.
    EXPECT_FLOAT_EQ(alive[0].second.x, 0.25f);
    EXPECT_FLOAT_EQ(alive[0].second.y, 0.25f);
    EXPECT_FLOAT_EQ(alive[0].second.width, 0.03f);
    EXPECT_TRUE(log_.Contains("running in orientation: 90"));

    blocks.softwareMode.win7Mode = 1;  // the system turns contact reports itself
    ASSERT_TRUE(pipeline_.SetUpInfrared(blocks));
    Scan({Blob(0, 0.25f, 0.75f)});
    alive = AliveTouches();
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_FLOAT_EQ(alive[0].second.x, 0.25f);
    EXPECT_FLOAT_EQ(alive[0].second.y, 0.75f);
}

TEST_F(InfraredStep, WithBothNetworkOutputsOffTheTableIsNeverUpdated) {
    SessionBlocks blocks = InfraredBlocks();
    blocks.softwareMode.tuioTcpMode = 0;
    blocks.softwareMode.tuioUdpMode = 0;
    ASSERT_TRUE(pipeline_.SetUpInfrared(blocks));
    Scan({Blob(0, 0.5f, 0.5f)});
    EXPECT_TRUE(AliveTouches().empty());
}

TEST_F(InfraredStep, CornerPressStartsTheCalibrationProgramOnce) {
    std::atomic<int> launched{0};
    // The launcher is cleared again after the scan, so no later test calls a lambda that holds
    // this test's local counter.
    SetCalibrationLauncher([&] { ++launched; });
    ASSERT_TRUE(pipeline_.SetUpInfrared(InfraredBlocks()));
    enterCalibrationNext = 1;
    Scan({});
    SetCalibrationLauncher(nullptr);
    EXPECT_EQ(launched, 1);
    // A packed field cannot be bound to a reference, so it is copied. The step cleared the flag
    // after launching, which is what keeps the launch to one.
    const int enterCalibration = pipeline_.Screen().enterCalibration;  // a packed field: read by value
    EXPECT_EQ(enterCalibration, 0);
    EXPECT_TRUE(log_.Contains("Information - Calibrating"));
}

TEST_F(InfraredStep, RefusesACoreThatIsNotBoundOrAFrameBeyondItsCapacity) {
    CoreLibraryTable incomplete = FakeCore();
    incomplete.SkyplateStopRecordBackgroud = nullptr;
    InfraredPipeline unbound(context_, incomplete, driver_);
    EXPECT_FALSE(unbound.SetUpInfrared(InfraredBlocks()));

    SessionBlocks blocks = InfraredBlocks();
    // 1000 + 54 beam words exceed the core's 1024. Only this refusal and the lineX one log the
    // geometry message, hence a count of 2.
    blocks.config.ledX = 1000;  // with 54 Y LEDs more than the core's 1024 beam words
    EXPECT_FALSE(pipeline_.SetUpInfrared(blocks));
    blocks = InfraredBlocks();
    blocks.config.lineX = 17;
    EXPECT_FALSE(pipeline_.SetUpInfrared(blocks));
    EXPECT_EQ(log_.Count("Frame geometry out of range"), 2);
}

// A stand-in camera core: reports the records the test puts here.
std::vector<std::array<int32_t, 5>> nextCameraTouches;  // x, y, identity, width, height
// With −1 the fake returns the number of records it wrote; any other value is returned as given.
int nextCameraCount = -1;                               // the count to return; -1: the number of records

void* FakeCreate(const char*) {
    // A static gives a handle that is non-null and outlives the call, with nothing to free.
    static int screen;
    return &screen;
}
// Records are written in the 25-byte layout: x at 0, y at 4, identity at 8, width at 17 and height
// at 21. The length check shows the pipeline always hands the core 64 bytes.
int FakeCameraUpdate(void*, const uint8_t*, int length, uint8_t* records) {
    EXPECT_EQ(length, 64);
    for (size_t i = 0; i < nextCameraTouches.size(); ++i) {
        uint8_t* record = records + 25 * i;
        protocol::WriteU32(record, static_cast<uint32_t>(nextCameraTouches[i][0]));
        protocol::WriteU32(record + 4, static_cast<uint32_t>(nextCameraTouches[i][1]));
        record[8] = static_cast<uint8_t>(nextCameraTouches[i][2]);
        protocol::WriteU32(record + 17, static_cast<uint32_t>(nextCameraTouches[i][3]));
        protocol::WriteU32(record + 21, static_cast<uint32_t>(nextCameraTouches[i][4]));
    }
    return nextCameraCount >= 0 ? nextCameraCount : static_cast<int>(nextCameraTouches.size());
}
void FakeRelease(void*) {}

class CameraStep : public ::testing::Test {
protected:
    void SetUp() override {
        context_.slot = 1;
        core_.SkyPlateCreateScreen = FakeCreate;
        core_.SkyplateUpdateBlobs = FakeCameraUpdate;
        core_.SkyplateReleaseScreen = FakeRelease;
        // ScanSettings is default-built, so both network outputs are off.
        settings_.touchLimit = 10;  // both network outputs off: camera frames publish all the same
        pipeline_ = std::make_unique<CameraPipeline>(context_, core_, driver_, settings_);
        ASSERT_TRUE(pipeline_->CreateScreen());
    }
    void TearDown() override {
        ServiceTouchTable().Publish(1, 0, nullptr);
        nextCameraTouches.clear();
        nextCameraCount = -1;
    }

    tests::LogCapture log_;
    DeviceContext context_;
    CameraCoreTable core_;
    DriverOutput driver_{nullptr, {}};
    ScanSettings settings_;
    std::unique_ptr<CameraPipeline> pipeline_;
};

TEST_F(CameraStep, RecordsBecomeTouchesInZeroToOneUnitsWhateverTheNetworkSwitches) {
    // x 16383 / 32767 ≈ 0.5, y 32767 gives 1.0, and 655 and 981 over 32767 give about 0.02 and
    // 0.03. Identity 3 lands at slot 1's entry 51, and 52 wraps to 52 % 48 = 4, entry 52.
    nextCameraTouches = {{16383, 32767, 3, 655, 981}, {0, 8192, 52, 0, 0}};
    pipeline_->CameraScanStep(ScanPacket());
    const auto alive = AliveTouches();
    ASSERT_EQ(alive.size(), 2u);
    EXPECT_EQ(alive[0].first, 48 + 3);
    EXPECT_NEAR(alive[0].second.x, 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(alive[0].second.y, 1.0f);
    EXPECT_NEAR(alive[0].second.width, 0.02f, 1e-4);
    EXPECT_NEAR(alive[0].second.height, 0.03f, 1e-4);
    EXPECT_EQ(alive[0].second.area, 0.0f);
    EXPECT_EQ(alive[1].first, 48 + 52 % 48);
    // idleSince stays 0 while touches are present.
    EXPECT_EQ(context_.idleSince, 0u);
}

TEST_F(CameraStep, OverflowIsCutToSevenAndANegativeCountMeansNoTouch) {
    for (int i = 0; i < 9; ++i) nextCameraTouches.push_back({1000 * i, 1000, i, 10, 10});
    pipeline_->CameraScanStep(ScanPacket());
    EXPECT_TRUE(log_.Contains("Touches overflow! 9 "));
    EXPECT_EQ(AliveTouches().size(), 7u);

    nextCameraTouches.clear();
    // A negative count publishes nothing and marks the frame idle from this scan on.
    nextCameraCount = -3;
    pipeline_->CameraScanStep(ScanPacket());
    EXPECT_TRUE(AliveTouches().empty());
    EXPECT_NE(context_.idleSince, 0u);  // idle from this scan on
}

TEST_F(CameraStep, ShortPacketIsPaddedForTheCore) {
    nextCameraTouches = {{100, 100, 1, 1, 1}};
    // Only 3 bytes arrive. The fake's length check passes only if the pipeline pads the packet to
    // 64.
    pipeline_->CameraScanStep(ScanPacket(std::vector<uint8_t>(3, 0)));  // the stand-in checks the length 64
    EXPECT_EQ(AliveTouches().size(), 1u);
}

TEST(PublishTouches, EmptyPublishClearsOnlyTheFramesEntries) {
    DeviceContext first, second;
    first.slot = 0;
    second.slot = 3;
    // TouchIdentifier places the second touch at entry 3 × 48 + 47 = 191.
    const TouchRecord a{0.1f, 0.1f, 0, 0, 0, TouchIdentifier(0, 7)};
    const TouchRecord b{0.2f, 0.2f, 0, 0, 0, TouchIdentifier(3, 47)};
    PublishTouches(1, first, &a);
    PublishTouches(1, second, &b);
    ASSERT_EQ(AliveTouches().size(), 2u);
    // A count of 0 for the first frame clears only slot 0, so slot 3's touch survives.
    PublishTouches(0, first, nullptr);
    const auto alive = AliveTouches();
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_EQ(alive[0].first, 3 * 48 + 47);
    // This test has no fixture TearDown, so it clears slot 3 itself.
    PublishTouches(0, second, nullptr);
}

}  // namespace
}  // namespace skyplate::service::engine
