/*
 * Plays the firmware's side of the protocol. OnOutputReport checks one output report, dispatches
 * on its packet identifier and returns a FirmwareReply. The reply holds the answer packets, a
 * problem text for anything ignored, and the settingsChanged and restart flags for the caller to
 * act on. Set requests write straight into settings_. Mode, sleep and watchdog state live here and
 * are reset by PowerOn; the feed and missed-feed counts are not.
 */
#include "tools/emulator/FrameFirmware.h"

#include "Protocol/PacketFraming.h"
#include "Protocol/PacketIdentifiers.h"

namespace skyplate::emulator {

using namespace protocol;

namespace {
constexpr uint8_t kAccepted = 1;
constexpr uint8_t kRefused = 0;
}  // namespace

// Back to the start mode, awake, with the watchdog off; feeds_ and missedFeeds_ keep counting
// across power-ups.
void FrameFirmware::PowerOn(uint32_t nowMs) {
    mode_ = settings_.startMode;
    sleeping_ = false;
    watchdogOn_ = false;
    lastFeedMs_ = nowMs;
}

// Scans flow only in software mode while awake.
bool FrameFirmware::Streaming() const { return mode_ == kFrameModeSoftware && !sleeping_; }

template <class Block>
FrameFirmware::Payload FrameFirmware::Encoded(const Block& block) const {
    auto bytes = EncodeBlock(block);
    return Payload(bytes.begin(), bytes.end());
}

// Every answer carries the identifier of the request it answers.
void FrameFirmware::Answer(FirmwareReply& reply, uint8_t identifier, Payload payload) const {
    reply.packets.emplace_back(identifier, std::move(payload));
}

template <class Block>
void FrameFirmware::Store(Block& block, const uint8_t* payload, FirmwareReply& reply) {
    // Marks settingsChanged so that the caller reconfigures and saves the state.
    block = *DecodeBlock<Block>(payload, Block::kSize);
    reply.settingsChanged = true;
}

FirmwareReply FrameFirmware::OnOutputReport(const std::vector<uint8_t>& report, uint32_t nowMs) {
    FirmwareReply reply;
    // Anything but a full-length report with the output report id is ignored without an answer.
    if (report.size() != kReportLength || report[0] != kOutputReportId) {
        reply.problem = "malformed output report of " + std::to_string(report.size()) + " bytes";
        return reply;
    }
    const uint8_t identifier = report[1];
    const uint8_t* payload = report.data() + kReportDataOffset;  // 59 bytes, zero beyond what was sent
    switch (identifier) {
        case PACKET_IDEN_GET_CONFIG: {
            ConfigBlock answer = settings_.config;
            // Only the answer's copy has setMask cleared; the stored block keeps its own.
            answer.setMask = 0;
            Answer(reply, identifier, Encoded(answer));
            break;
        }
        case PACKET_IDEN_SET_CONFIG:
            SetConfig(payload, reply);
            break;
        case PACKET_IDEN_GET_INFO: {
            InfoBlock answer = settings_.info;
            // Reports the current mode, which may differ from the one in the stored info block.
            answer.mode = mode_;
            Answer(reply, identifier, Encoded(answer));
            break;
        }
        case PACKET_IDEN_SWITCH_MODE:
            // The byte is taken as the new mode as it stands and echoed back.
            mode_ = payload[0];
            Answer(reply, identifier, {mode_});
            break;
        case PACKET_IDEN_GET_MODE:
            Answer(reply, identifier, {mode_});
            break;
        case PACKET_IDEN_SET_CALIBRATION:
            Store(settings_.calibration, payload, reply);
            Answer(reply, identifier, {kAccepted});
            break;
        case PACKET_IDEN_GET_CALIBRATION:
            Answer(reply, identifier, Encoded(settings_.calibration));
            break;
        case PACKET_IDEN_SET_EFFECTS:
            Store(settings_.effects, payload, reply);
            Answer(reply, identifier, {kAccepted});
            break;
        case PACKET_IDEN_GET_EFFECTS:
            Answer(reply, identifier, Encoded(settings_.effects));
            break;
        case PACKET_IDEN_SET_SOFTWARE_MODE_INFO:
            Store(settings_.softwareMode, payload, reply);
            Answer(reply, identifier, {kAccepted});
            break;
        case PACKET_IDEN_GET_SOFTWARE_MODE_INFO:
            Answer(reply, identifier, Encoded(settings_.softwareMode));
            break;
        case PACKET_IDEN_SLEEP:
            // Firmware without a sleep mode keeps quiet, which is how the host tells.
            if (settings_.canSleep) {
                sleeping_ = true;
                Answer(reply, identifier, {kAccepted});
            }
            break;
        case PACKET_IDEN_WAKE:
            sleeping_ = false;
            Answer(reply, identifier, {kAccepted});
            break;
        case PACKET_IDEN_READ_NVM:
            ReadNvm(payload, reply);
            break;
        case PACKET_IDEN_WRITE_NVM:
            WriteNvm(payload, reply);
            break;
        case PACKET_IDEN_APPLY_CPLD:
            Answer(reply, identifier, {kAccepted});
            break;
        case PACKET_IDEN_WATCHDOG_ON:
            // Neither the watchdog requests nor RESET get an answer; switching the watchdog on
            // starts its time-out from now.
            watchdogOn_ = true;
            lastFeedMs_ = nowMs;
            break;
        case PACKET_IDEN_FEED_WATCHDOG:
            lastFeedMs_ = nowMs;
            ++feeds_;
            break;
        case PACKET_IDEN_GET_MIN_SUPPORT:
            if (settings_.answersSupport)
                Answer(reply, identifier, Encoded(settings_.support));
            else
                reply.problem = "no support block in this firmware";
            break;
        case PACKET_IDEN_RESET:
            // The caller carries out the restart, taking the frame away for the reboot delay.
            reply.restart = true;
            break;
        default:
            reply.problem = "unknown packet identifier " + std::to_string(identifier);
            break;
    }
    return reply;
}

void FrameFirmware::SetConfig(const uint8_t* payload, FirmwareReply& reply) {
    const ConfigBlock written = *DecodeBlock<ConfigBlock>(payload, ConfigBlock::kSize);
    ConfigBlock& config = settings_.config;
    // Geometry is checked only when the LED fields are being set. A refusal leaves the whole
    // stored block unchanged, the other set bits included.
    if ((written.setMask & ConfigBlock::kSetLeds) && !PlausibleGeometry(written, reply.problem)) {
        reply.problem = "configuration block refused: " + reply.problem;
        Answer(reply, PACKET_IDEN_SET_CONFIG, {kRefused});  // as a frame refuses a block it cannot take
        return;
    }
    if (written.setMask & ConfigBlock::kSetVersion) config.firmwareVersion = written.firmwareVersion;
    if (written.setMask & ConfigBlock::kSetIdentifier) config.identifier = written.identifier;
    if (written.setMask & ConfigBlock::kSetContacts) {
        config.contacts = written.contacts;
        settings_.info.contacts = written.contacts;  // the frame has one touch limit
    }
    if (written.setMask & ConfigBlock::kSetLeds) {
        config.ledX = written.ledX;
        config.ledY = written.ledY;
        config.lineX = written.lineX;
        config.lineY = written.lineY;
        config.ledGapX = written.ledGapX;
        config.ledGapY = written.ledGapY;
        config.lcdSize = written.lcdSize;
    }
    // A block with no set bits is still accepted but changes nothing.
    reply.settingsChanged = written.setMask != 0;
    Answer(reply, PACKET_IDEN_SET_CONFIG, {kAccepted});
}

void FrameFirmware::ReadNvm(const uint8_t* payload, FirmwareReply& reply) const {
    const uint32_t item = ReadU32(payload);
    NvmItemRecord answer;
    answer.item = item;
    auto slot = settings_.nvm.find(item);
    // Unknown items and Absent slots are answered with the item number and the record's default
    // fields. A slot in any other state than Present gets a fixed tag other than kTag.
    if (slot != settings_.nvm.end() && slot->second.state != NvmSlot::State::Absent) {
        answer.length = NvmItemRecord::kWrittenLength;
        answer.tag = slot->second.state == NvmSlot::State::Present ? NvmItemRecord::kTag : 0xFCFC0000u;
        answer.data = slot->second.data;
    }
    Answer(reply, PACKET_IDEN_READ_NVM, Encoded(answer));
}

void FrameFirmware::WriteNvm(const uint8_t* payload, FirmwareReply& reply) {
    const NvmItemRecord written = *DecodeBlock<NvmItemRecord>(payload, NvmItemRecord::kSize);
    // Flash keeps only records that carry the tag; anything else is refused.
    const bool accepted = written.HasValidTag();
    if (accepted) {
        // Creates the slot when the item has not been seen before.
        NvmSlot& slot = settings_.nvm[written.item];
        slot.state = NvmSlot::State::Present;
        slot.data = written.data;
        reply.settingsChanged = true;
    } else {
        reply.problem = "NVM write of item " + std::to_string(written.item) + " without the tag refused";
    }
    // The answer is one byte: 1 when the record was stored, 0 when refused.
    Answer(reply, PACKET_IDEN_WRITE_NVM, {static_cast<uint8_t>(accepted ? kAccepted : 0)});
}

bool FrameFirmware::CheckWatchdog(uint32_t nowMs) {
    // E.g. with a 1000 ms time-out and the last feed at 500, a check at 1600 counts one miss, and
    // the next miss cannot come before 2600.
    if (!watchdogOn_ || nowMs - lastFeedMs_ < settings_.watchdogTimeoutMs) return false;
    ++missedFeeds_;
    lastFeedMs_ = nowMs;  // one missed feed per time-out, not one per check
    return true;
}

}  // namespace skyplate::emulator
