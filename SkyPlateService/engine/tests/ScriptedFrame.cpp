#include "SkyPlateService/engine/tests/ScriptedFrame.h"

#include "SkyPlateService/device/protocol/CalibrationBlock.h"
#include "SkyPlateService/device/protocol/ConfigBlock.h"
#include "SkyPlateService/device/protocol/InfoBlock.h"
#include "SkyPlateService/device/protocol/PacketIdentifiers.h"
#include "SkyPlateService/device/protocol/SupportBlock.h"

namespace skyplate::testing {

using namespace protocol;

namespace {

template <class Block>
EmulatedFrame::Message Bytes(const Block& block) {
    const auto bytes = EncodeBlock(block);
    return EmulatedFrame::Message(bytes.begin(), bytes.end());
}

constexpr size_t kPayloadOffset = 5;  // report id, identifier, three zero bytes

}  // namespace

SoftwareModeBlock FrameSetup::DefaultModes() {
    SoftwareModeBlock modes;
    modes.tuioTcpMode = 1;
    modes.tuioUdpMode = 1;
    return modes;
}

EffectsBlock FrameSetup::DefaultEffects() {
    EffectsBlock effects;
    effects.maxBlobs = 10;
    effects.minBlobSize = 1;
    effects.maxBlobSize = 40;
    effects.maxBlobDistance = 50;
    effects.rightClick = 1;
    effects.rightClickDelay = 1500;
    effects.rightClickRange = 1.5f;
    effects.doubleClickDelay = 500;
    effects.smooth = 3;
    return effects;
}

FrameSetup FrameSetup::Camera() {
    FrameSetup setup;
    setup.firmwareVersion = 26;
    setup.description = "camera:CAM-2:1920x1080";
    return setup;
}

void ScriptedFrame::Script(const FrameSetup& setup) {
    setup_ = setup;
    ConfigBlock config;
    config.firmwareVersion = setup.firmwareVersion;
    config.identifier = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    config.contacts = setup.contacts;
    config.ledX = setup.ledX;
    config.ledY = setup.ledY;
    config.lineX = config.lineY = setup.beams;
    config.ledGapX = setup.gapX;
    config.ledGapY = setup.gapY;
    config.lcdSize = setup.lcdSize;
    Answer(PACKET_IDEN_GET_CONFIG, Bytes(config));
    InfoBlock info;
    info.contacts = setup.contacts;
    info.mode = setup.mode;
    Answer(PACKET_IDEN_GET_INFO, Bytes(info));
    SupportBlock support;
    support.minimumHostVersion = setup.minimumHostVersion;
    support.SetDescriptionText(setup.description);
    Answer(PACKET_IDEN_GET_MIN_SUPPORT, Bytes(support));
    Answer(PACKET_IDEN_GET_SOFTWARE_MODE_INFO, Bytes(setup.modes));
    Answer(PACKET_IDEN_GET_CALIBRATION, Bytes(CalibrationBlock{}));
    Answer(PACKET_IDEN_GET_EFFECTS, Bytes(setup.effects));
    Answer(PACKET_IDEN_SWITCH_MODE, {kFrameModeSoftware});
    Answer(PACKET_IDEN_SLEEP, {1});
    Answer(PACKET_IDEN_WAKE, {1});
    OnRequest(PACKET_IDEN_READ_NVM, [this](EmulatedFrame& frame, const Message& request) {
        if (request.size() < kPayloadOffset + 4) return;
        const uint32_t item = ReadU32(request.data() + kPayloadOffset);
        if (std::optional<NvmItemRecord> answer = NvmAnswer(item)) frame.SendPacket(PACKET_IDEN_READ_NVM, Bytes(*answer));
    });
    for (uint8_t identifier : silenced_) Silence(identifier);
}

std::optional<NvmItemRecord> ScriptedFrame::NvmAnswer(uint32_t item) const {
    NvmItemRecord record;
    switch (item) {
        case NVM_INDEX_PEN_CFG:
            record = NvmItemRecord::ForWrite(item, PenConfigItem{});
            break;
        case NVM_INDEX_ORIENTATION: {
            OrientationItem orientation;
            orientation.size = OrientationItem::kExpectedSize;
            orientation.orientation = setup_.orientation;
            record = NvmItemRecord::ForWrite(item, orientation);
            break;
        }
        case NVM_INDEX_FRAME_BOX_MODLE: {
            FrameBoxItem box;
            box.extraX = setup_.extraX;
            box.extraY = setup_.extraY;
            record = NvmItemRecord::ForWrite(item, box);
            break;
        }
        case NVM_INDEX_CALIBRATION:
            record = NvmItemRecord::ForWrite(item, setup_.calibration);
            break;
        default:
            record.item = item;  // no such item: the tag stays 0
            break;
    }
    auto spoiled = spoiled_.find(item);
    if (spoiled == spoiled_.end()) return record;
    if (!spoiled->second) return std::nullopt;
    record.tag = 0x11223344;
    return record;
}

void ScriptedFrame::Silence(uint8_t identifier) {
    silenced_.insert(identifier);
    OnRequest(identifier, [](EmulatedFrame&, const Message&) {});
}

void ScriptedFrame::SpoilNvmItem(uint32_t item) { spoiled_[item] = true; }
void ScriptedFrame::SilenceNvmItem(uint32_t item) { spoiled_[item] = false; }

std::vector<EmulatedFrame::Message> ScriptedFrame::RequestPayloads(uint8_t identifier) const {
    std::vector<Message> payloads;
    for (const Message& request : Requests())
        if (request.size() > kPayloadOffset && request[1] == identifier)
            payloads.emplace_back(request.begin() + kPayloadOffset, request.end());
    return payloads;
}

}  // namespace skyplate::testing
