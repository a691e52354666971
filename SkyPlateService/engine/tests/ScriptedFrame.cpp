/*
 * Builds the two frame setups the session tests start from and answers a session's requests from
 * an emulator firmware. Script stores the settings, re-marks every spoiled NVM item, powers a new
 * firmware on and sends each of the 256 report identifiers to AnswerReport. AnswerReport runs on
 * the device thread, and the knobs run on the test thread. Both share settings_, firmware_ and the
 * three knob sets under one mutex. A silenced identifier or NVM item holds back the firmware's
 * reply entirely, so it is never sent.
 */
#include "SkyPlateService/engine/tests/ScriptedFrame.h"

#include <chrono>

#include "Protocol/PacketIdentifiers.h"

namespace skyplate::service::engine::testing {

using namespace protocol;

namespace {

// Both PowerOn and OnOutputReport are given this clock. The millisecond count is cut to 32 bits,
// so it wraps around, as a tick count does.
uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

FrameSettings InfraredFrame() {
    // The preset lookup is dereferenced directly, so the preset name has to exist among the
    // emulator's presets.
    FrameSettings settings = emulator::DefaultFrameSettings(*emulator::FindFramePreset("A21"), 0);
    settings.config.firmwareVersion = 25;  // asks for no support block
    settings.startMode = kFrameModeSoftware;
    settings.softwareMode.win7Mode = 0;
    return settings;
}

FrameSettings CameraFrame() {
    // Unlike InfraredFrame, the firmware version is left at the preset's own value, so the session
    // asks for the support block that carries this description text.
    FrameSettings settings = emulator::DefaultFrameSettings(*emulator::FindFramePreset("CAM55"), 0);
    settings.startMode = kFrameModeSoftware;
    settings.softwareMode.win7Mode = 0;
    settings.support.SetDescriptionText("camera:CAM-2:1920x1080");
    return settings;
}

void ScriptedFrame::Script(const FrameSettings& settings) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        settings_ = settings;
        // The settings were just replaced by the caller's copy, so items spoiled before this call
        // are marked again here. Otherwise the new firmware would answer them with sound tags.
        for (uint32_t item : spoiledItems_) settings_.nvm[item].state = emulator::NvmSlot::State::WrongTag;
        firmware_ = std::make_unique<emulator::FrameFirmware>(settings_);
        firmware_->PowerOn(NowMs());
    }
    // The handlers are registered outside the lock. Each handler takes the mutex itself, inside
    // AnswerReport.
    for (int identifier = 0; identifier <= 0xFF; ++identifier)
        OnRequest(static_cast<uint8_t>(identifier),
                  [this](EmulatedFrame&, const Message& report) { AnswerReport(report); });
}

bool ScriptedFrame::Silenced(const Message& report) const {
    // Byte 1 of a report is its identifier, the same byte RequestPayloads filters on.
    if (silenced_.count(report[1])) return true;
    // Only an NVM read long enough to carry a 4-byte item index is checked against the silent
    // items. A shorter read, or any other request, is answered.
    if (report[1] != PACKET_IDEN_READ_NVM || report.size() < kReportDataOffset + 4) return false;
    return silentItems_.count(ReadU32(report.data() + kReportDataOffset)) != 0;
}

// The reply is computed under the lock, but its packets are sent after the lock is released. The
// firmware's state stays consistent with the knobs, and SendPacket never runs while the mutex is
// held.
void ScriptedFrame::AnswerReport(const Message& report) {
    emulator::FirmwareReply reply;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // If a report arrives before Script has made a firmware, or the report is silenced, no
        // packet is sent.
        if (!firmware_ || Silenced(report)) return;
        reply = firmware_->OnOutputReport(report, NowMs());
    }
    for (const auto& packet : reply.packets) SendPacket(packet.first, packet.second);
}

void ScriptedFrame::Silence(uint8_t identifier) {
    std::lock_guard<std::mutex> guard(mutex_);
    silenced_.insert(identifier);
}

void ScriptedFrame::SpoilNvmItem(uint32_t item) {
    std::lock_guard<std::mutex> guard(mutex_);
    spoiledItems_.insert(item);
    // This also marks the current settings. The firmware only sees the change through Script,
    // which builds a firmware from settings_ and reapplies the whole set.
    settings_.nvm[item].state = emulator::NvmSlot::State::WrongTag;
}

void ScriptedFrame::SilenceNvmItem(uint32_t item) {
    std::lock_guard<std::mutex> guard(mutex_);
    silentItems_.insert(item);
}

std::vector<EmulatedFrame::Message> ScriptedFrame::RequestPayloads(uint8_t identifier) const {
    std::vector<Message> payloads;
    // A request that is too short to hold any payload byte is skipped, not added as an empty
    // entry.
    for (const Message& request : Requests())
        if (request.size() > kReportDataOffset && request[1] == identifier)
            payloads.emplace_back(request.begin() + kReportDataOffset, request.end());
    return payloads;
}

}  // namespace skyplate::service::engine::testing
