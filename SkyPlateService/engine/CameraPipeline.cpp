/*
 * Runs one camera session's per-packet work. Each touch packet goes through the camera core's
 * screen, and the resulting records are scaled to 0..1, capped, sent to the driver and published.
 * The idle rule times untouched scans in the shared device context and asks the frame to sleep or
 * wake. CameraScanStep does nothing until CreateScreen has succeeded.
 */
#include "SkyPlateService/engine/CameraPipeline.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/engine/FrameRequests.h"
#include "SkyPlateService/engine/SessionEnvironment.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::engine {

namespace {
constexpr float kCameraRange = 32767.0f;  // camera records run 0..32767 over the active area
}

CameraPipeline::CameraPipeline(DeviceContext& context, const CameraCoreTable& core, DriverOutput& driver,
                               const ScanSettings& settings)
    : context_(context),
      core_(core),
      driver_(driver),
      settings_(settings),
      output_(static_cast<size_t>(kOutputRecords) * CameraTouchRecord::kSize) {}

CameraPipeline::~CameraPipeline() {
    if (screen_ && core_.SkyplateReleaseScreen) core_.SkyplateReleaseScreen(screen_);
}

bool CameraPipeline::CreateScreen() {
    if (!core_.SkyPlateCreateScreen) return false;
    // The temporary text lives until the end of this full expression, so its c_str stays valid for
    // the call.
    screen_ = core_.SkyPlateCreateScreen(CameraConfigurationText().c_str());
    return screen_ != nullptr;
}

void CameraPipeline::ApplyIdleRule(int touchCount) {
    if (touchCount > 0) {
        context_.idleSince = 0;
        if (context_.sleeping) {
            ZEL_DEBUG(L"Waking firmware up");
            context_.sleeping = 0;
            AskFrameOneByte(*context_.packetServer, protocol::PACKET_IDEN_WAKE);
        }
        return;
    }
    const unsigned now = SessionTick() / 1000;
    // An idleSince of 0 means no untouched run is being timed, so the first untouched scan starts
    // one. Example: started at 100, a scan at 700 gives idle 600 and the frame is sent to sleep.
    if (context_.idleSince == 0) context_.idleSince = now;
    const unsigned idle = now - context_.idleSince;
    if (idle >= kIdleBeforeSleepS && !context_.sleeping) {
        ZEL_DEBUG(L" No touches over %u seconds", idle);
        // Set before the request, so a refused request is not asked again on later scans.
        context_.sleeping = 1;
        if (!AskFrameOneByte(*context_.packetServer, protocol::PACKET_IDEN_SLEEP))
            ZEL_EXCEPTION(L"The firmware didn't support sleeping mode.");
    }
}

void CameraPipeline::CameraScanStep(std::unique_ptr<ZelSource::DevicePacket> packet) {
    if (!packet || !screen_) return;
    // The core always reads 64 bytes: a shorter packet is padded with zeros rather than read past its end.
    std::array<uint8_t, kPacketBytes> bytes{};
    std::memcpy(bytes.data(), packet->data.data(), std::min<size_t>(packet->data.size(), bytes.size()));
    packet.reset();
    // A negative count from the core becomes zero, and the idle rule sees the count before any
    // cap.
    int count = std::max(core_.SkyplateUpdateBlobs(screen_, bytes.data(), kPacketBytes, output_.data()), 0);
    ApplyIdleRule(count);
    if (count > kMaxTouches) {
        ZEL_DEBUG(L"Touches overflow! %d ", count);
        count = kMaxTouches;
    }
    count = std::min(count, settings_.touchLimit);

    TouchRecord* records = context_.touchRecords;
    for (int i = 0; i < count; ++i) {
        const CameraTouchRecord touch = CameraTouchRecord::Read(output_.data() + CameraTouchRecord::kSize * i);
        // Sizes come in the same 0..32767 units as positions; the table holds 0..1 units throughout.
        records[i] = {touch.x / kCameraRange,
                      touch.y / kCameraRange,
                      touch.width / kCameraRange,
                      touch.height / kCameraRange,
                      0,
                      TouchIdentifier(context_.slot, touch.identity)};
    }
    // Mouse mode takes precedence and tells the driver only whether at least one touch exists;
    // publishing runs in every mode.
    if (settings_.mouseEnabled) {
        if (ZelSource::ZelTouch* driver = driver_.Ready()) driver->FeedMouse(records, count >= 1 ? 1 : 0);
    } else if (settings_.win7Mode) {
        if (ZelSource::ZelTouch* driver = driver_.Ready()) driver->SendContacts(records, count);
    }
    PublishTouches(count, context_, records);
}

}  // namespace skyplate::service::engine
