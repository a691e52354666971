/*
 * Sets the core library up for one frame from the session's blocks, then carries each raw scan
 * from decoding and tracking through limiting, optional calibration, driver reports, rotation and
 * publishing. SetUpInfrared has to succeed before InfraredScanStep runs, since the scan step uses
 * the screen context it filled and the health figures it armed. The touch records in the shared
 * device context are filled in place, then shortened in place by calibration, then rotated in
 * place, and every later stage reads that one array with the count it was handed. The point
 * calibration exists only when the item has data and fits; otherwise touches go out uncalibrated.
 */
#include "SkyPlateService/engine/InfraredPipeline.h"

#include <algorithm>
#include <array>

#include "SkyPlateService/engine/FrameHealthBoard.h"
#include "SkyPlateService/engine/RotateTouch.h"
#include "SkyPlateService/engine/SessionEnvironment.h"
#include "SkyPlateService/engine/TrackingProfileSetting.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::engine {

namespace {

using protocol::CalibrationBlock;

// The first 18 bytes of the point calibration item (four and a half points) decide whether the frame was
// calibrated.
bool HasPointCalibration(const protocol::PointCalibrationItem& item) {
    // Only the first 18 encoded bytes are looked at, so an item whose only nonzero bytes come
    // later counts as uncalibrated.
    const auto bytes = protocol::EncodeBlock(item);
    return std::any_of(bytes.begin(), bytes.begin() + 18, [](uint8_t b) { return b != 0; });
}

void LogCalibrationBlock(const CalibrationBlock& block) {
    // A disabled block logs only the word Default and none of its corners.
    if (block.enable == 0) {
        ZEL_DEBUG(L"Calibration Default ");
        return;
    }
    const auto& upperLeft = block.corners[CalibrationBlock::UPPER_LEFT];
    const auto& lowerRight = block.corners[CalibrationBlock::LOWER_RIGHT];
    // Only two of the corners are logged: the two display pairs first, then the two touch pairs.
    ZEL_DEBUG(L"Calibration %u:%u - %u:%u - %u:%u - %u:%u ", upperLeft.displayX, upperLeft.displayY,
              lowerRight.displayX, lowerRight.displayY, upperLeft.touchX, upperLeft.touchY, lowerRight.touchX,
              lowerRight.touchY);
}

// One row within the core library's capacities: up to 15 beams per LED, oblique beams shifted by at least
// one LED per direction.
bool RowFits(int leds, int beams, int gap) { return leds > 0 && beams >= 1 && beams <= 15 && (beams == 1 || gap >= 1); }

// The frame fits the core library: at most 1024 LEDs with the virtual ones.
bool GeometryFits(const tessellor::codec::ScreenFigures& figures) {
    const tessellor::codec::FrameGeometry& g = figures.geometry;
    // The sum is taken in long so that large counts cannot overflow int. The virtual LEDs are
    // counted twice per axis; for example 200 and 120 LEDs with 2 and 3 virtual ones make 200 +
    // 120 + 2 * 5 = 330.
    const long totalLeds = long{g.ledsX} + g.ledsY + 2L * (figures.extraX + figures.extraY);
    return RowFits(g.ledsX, g.beamsX, g.gapX) && RowFits(g.ledsY, g.beamsY, g.gapY) && totalLeds <= TESSELLOR_MAX_WORDS;
}

}  // namespace

// Only references are kept, so the context, the core table and the driver output must outlive the
// pipeline.
InfraredPipeline::InfraredPipeline(DeviceContext& context, const CoreLibraryTable& core, DriverOutput& driver)
    : context_(context), core_(core), driver_(driver) {}

InfraredPipeline::~InfraredPipeline() {
    // The health figures exist only once a set-up has got as far as arming them.
    if (health_) health_->Disarm();
}

bool InfraredPipeline::SetUpInfrared(const SessionBlocks& blocks) {
    // This is checked first: without every core function bound, nothing else in set-up is tried.
    if (!core_.IsComplete()) {
        ZEL_EXCEPTION(L"Core library not bound: the frame's scans cannot be computed");
        return false;
    }
    settings_ = ScanSettings::From(blocks);
    const protocol::ConfigBlock& config = blocks.config;
    const tessellor::codec::ScreenFigures figures =
        tessellor::codec::FiguresOfBlocks(config, blocks.effects, blocks.frameBox);
    ZEL_DEBUG(L"LCD_SIZE:%d, LED_X:%d, LED_Y:%d ", config.lcdSize, config.ledX, config.ledY);
    ZEL_DEBUG(L"LINEX:%d, LINEY:%d, LEDGAPX:%d, LEDGAPY:%d ", config.lineX, config.lineY, config.ledGapX,
              config.ledGapY);
    // The geometry is checked before SetUpScreen, so the library is never handed a frame beyond
    // its capacities.
    if (!GeometryFits(figures)) {
        ZEL_EXCEPTION(L"Frame geometry out of range for the core library");
        return false;
    }
    tessellor::codec::SetUpScreen(*screen_, figures, core_.SkyplateScreenSetup);
    health_ = FrameHealthOf(context_.deviceIdText, context_.serverKey);
    // When the context has no packet server, the health figures are armed without link counters.
    health_->Arm(*screen_, context_.serverKey, context_.packetServer ? context_.packetServer->linkCounters : nullptr,
                 FrameHealth::Clock::now());
    ApplyTrackingProfile();
    screen_->penEnabled = 0;
    ZEL_DEBUG(L"Fast Frame Enabled:%i,Erase Background:%i,Pen Enabled:%i", 1, 1, 0);
    LogCalibrationBlock(blocks.calibration);
    // Windows 7 contact reports go out before the rotation, and the system turns them itself.
    screen_->orientation = settings_.win7Mode ? 0 : blocks.orientation;
    // The block's orientation is logged even when Windows 7 mode applied 0 instead.
    ZEL_DEBUG(L"Current display orientation %u", static_cast<unsigned>(blocks.orientation));
    // A calibration from an earlier set-up never survives, even when this frame has none or its
    // points fail to fit.
    warp_.reset();
    if (HasPointCalibration(blocks.pointCalibration)) {
        std::array<GridWarp::Point, protocol::PointCalibrationItem::kPointCount> points;
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = {static_cast<float>(blocks.pointCalibration.points[i].x),
                         static_cast<float>(blocks.pointCalibration.points[i].y)};
        // A 2 by 2 grid has (2 + 1) * (2 + 1) = 9 nodes, and Fit takes only exactly one point per
        // node.
        warp_.emplace(2, 2);
        if (!warp_->Fit(points.data(), points.size())) warp_.reset();  // logged; the frame runs uncalibrated
    }
    return true;
}

// Set-up leaves the library's profile choice alone; it is made again after every set-up all the same, so
// that the screen always runs the configured profile.
void InfraredPipeline::ApplyTrackingProfile() {
    const TrackingProfile profile = ConfiguredTrackingProfile();
    if (core_.SkyplateSetTrackingProfile) {
        // A refused profile is only logged; set-up goes on with whatever profile the library
        // keeps.
        if (!core_.SkyplateSetTrackingProfile(screen_.get(), &profile))
            ZEL_EXCEPTION(L"Core library refused tracking profile %d", static_cast<int>(profile.profile));
    } else if (profile.profile != TESSELLOR_PROFILE_CLASSIC) {
        ZEL_EXCEPTION(L"Core library has no tracking profiles: the frame runs the classic one");
    }
}

int InfraredPipeline::CollectTouches() {
    // A null blob array counts as no touches, whatever outCount holds.
    int count = screen_->outBlobs ? screen_->outCount : 0;
    if (count > 0) ZEL_DEBUG(L"Current touch %d", count);
    if (screen_->enterCalibration) {
        // The flag is cleared before the launcher runs, so one request starts one calibration.
        screen_->enterCalibration = 0;
        ZEL_INFO(L"Calibrating");
        RunCalibrationLauncher();
    }
    if (count > kMaxTouches) {
        ZEL_DEBUG(L"Touches overflow! %d ", count);
        count = kMaxTouches;
    }
    // A negative count becomes 0. For example, 40 blobs with a limit of 10 are cut to 32 with a
    // log line, then to 10.
    count = std::clamp(count, 0, settings_.touchLimit);
    for (int i = 0; i < count; ++i) {
        const BlobRecord& blob = screen_->outBlobs[i];
        TouchRecord& record = context_.touchRecords[i];
        record.x = blob.x;
        record.y = blob.y;
        record.width = blob.sizeX;
        record.height = blob.sizeY;
        record.area = blob.area;
        // The identifier is built from the device slot and the library's blob id.
        record.identifier = TouchIdentifier(context_.slot, blob.id);
    }
    return count;
}

int InfraredPipeline::CalibrateTouches(int count) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        TouchRecord record = context_.touchRecords[i];
        // Records are in unit coordinates and the warp works in source units: x = 0.5 becomes
        // 32767.5, and Map gives back target units of 0..1.
        float x = record.x * GridWarp::kSourceRange, y = record.y * GridWarp::kSourceRange;
        if (!warp_->Map(x, y)) continue;  // beyond the calibrated area: dropped
        record.x = x;
        record.y = y;
        // Kept records are packed toward the front in their original order, so the returned count
        // is never above the one passed in.
        context_.touchRecords[kept++] = record;
    }
    return kept;
}

void InfraredPipeline::InfraredScanStep(std::unique_ptr<ZelSource::DevicePacket> packet) {
    if (!packet) return;
    // The length passed is never more than the packet buffer holds, whatever the packet claims.
    core_.SkyPlateDataFill(screen_.get(), packet->data.data(), std::min<int>(packet->length, packet->data.size()));
    core_.SkyplateDataFix(screen_.get());
    // The filters time the scan by when it was read, not by when this step runs after a busy moment.
    if (core_.SkyplateSetScanTime && packet->arrivalNs > 0) core_.SkyplateSetScanTime(screen_.get(), packet->arrivalNs);
    packet.reset();
    const auto scanTime = FrameHealth::Clock::now();
    if (health_) health_->OnScanWords(*screen_, scanTime);  // before the mask makes learned-blocked beams lit
    core_.SkyplateUpdateBlobs(screen_.get());

    int count = CollectTouches();
    // The health figures see the records before calibration and rotation change them.
    if (health_) health_->OnTouches(context_.touchRecords, count, scanTime);
    if (warp_) count = CalibrateTouches(count);
    TouchRecord* records = context_.touchRecords;
    ZelSource::ZelTouch* driver = settings_.win7Mode ? driver_.Ready() : nullptr;
    if (driver) driver->SendContacts(records, count);
    int angle = screen_->orientation;
    // Orientations 1 to 3 become degrees; any other value is passed through, and RotateTouch turns
    // it only if it is already 90, 180 or 270.
    if (angle >= 1 && angle <= 3) angle *= 90;
    for (int i = 0; i < count; ++i) RotateTouch(records[i], angle);
    driver = !settings_.win7Mode && settings_.mouseEnabled ? driver_.Ready() : nullptr;
    // The mouse is fed at most one touch, the first record.
    if (driver) driver->FeedMouse(records, count >= 1 ? 1 : 0);
    if (settings_.tuioTcpMode || settings_.tuioUdpMode) PublishTouches(count, context_, records);
}

}  // namespace skyplate::service::engine
