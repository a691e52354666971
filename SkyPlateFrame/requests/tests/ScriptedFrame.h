#pragma once
// A frame behind a scripted RequestSender, for the configuration program's sequences without a service:
// it answers reads from the blocks and NVM items it holds, takes writes into them, records every
// request in order, and fails the commands a test names (as a time-out does: no answer, ok false).
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "Protocol/CalibrationBlock.h"
#include "Protocol/EffectsBlock.h"
#include "Protocol/NvmItems.h"
#include "Protocol/PacketIdentifiers.h"
#include "Protocol/SoftwareModeBlock.h"
#include "SkyPlateFrame/requests/DeviceRequests.h"

namespace skyplate::frame::testing {

struct SentRequest {
    uint32_t command;
    std::vector<uint8_t> payload;
    // The NVM item number of a read or write (first payload word), else 0.
    uint32_t Item() const { return payload.size() >= 4 ? protocol::ReadU32(payload.data()) : 0; }
    template <class Block>
    Block As() const {
        return *protocol::DecodeBlock<Block>(payload.data(), payload.size());
    }
};

class ScriptedFrame {
public:
    protocol::SoftwareModeBlock softwareMode;
    protocol::EffectsBlock effects;
    protocol::CalibrationBlock calibration;
    std::map<uint32_t, protocol::NvmItemRecord> items;  // a missing item answers with tag 0
    std::set<uint32_t> failing;                         // commands that get no answer
    std::set<uint32_t> failingItems;                    // NVM items whose reads and writes get none
    std::vector<SentRequest> sent;

    RequestSender Sender() {
        return [this](uint32_t command, void* answer, bool& ok, const void* payload, int length, int expected) {
            return Answer(command, answer, ok, payload, length, expected);
        };
    }

    std::vector<uint32_t> Commands() const {
        std::vector<uint32_t> commands;
        for (const SentRequest& request : sent) commands.push_back(request.command);
        return commands;
    }
    // The requests with this command.
    std::vector<SentRequest> Sent(uint32_t command) const {
        std::vector<SentRequest> matching;
        for (const SentRequest& request : sent)
            if (request.command == command) matching.push_back(request);
        return matching;
    }

    template <class Item>
    void SetItem(uint32_t item, const Item& value) {
        items[item] = protocol::NvmItemRecord::ForWrite(item, value);
    }

private:
    int Answer(uint32_t command, void* answer, bool& ok, const void* payload, int length, int expected) {
        const auto* bytes = static_cast<const uint8_t*>(payload);
        sent.push_back({command, std::vector<uint8_t>(bytes, bytes + (bytes ? length : 0))});
        ok = false;
        if (failing.count(command) || failingItems.count(sent.back().Item())) return -1;
        std::vector<uint8_t> reply = Reply(sent.back());
        if (static_cast<int>(reply.size()) > expected) reply.resize(static_cast<size_t>(expected));
        std::copy(reply.begin(), reply.end(), static_cast<uint8_t*>(answer));
        ok = !reply.empty() || expected == 0;
        return static_cast<int>(reply.size());
    }

    template <class Block>
    static std::vector<uint8_t> Bytes(const Block& block) {
        const auto bytes = protocol::EncodeBlock(block);
        return {bytes.begin(), bytes.end()};
    }

    std::vector<uint8_t> Reply(const SentRequest& request) {
        using namespace protocol;
        switch (request.command) {
            case PACKET_IDEN_GET_SOFTWARE_MODE_INFO:
                return Bytes(softwareMode);
            case PACKET_IDEN_GET_EFFECTS:
                return Bytes(effects);
            case PACKET_IDEN_GET_CALIBRATION:
                return Bytes(calibration);
            case PACKET_IDEN_SET_SOFTWARE_MODE_INFO:
                softwareMode = request.As<SoftwareModeBlock>();
                return {1};
            case PACKET_IDEN_SET_EFFECTS:
                effects = request.As<EffectsBlock>();
                return {1};
            case PACKET_IDEN_SET_CALIBRATION:
                calibration = request.As<CalibrationBlock>();
                return {1};
            case PACKET_IDEN_READ_NVM: {
                auto found = items.find(request.Item());
                return Bytes(found != items.end() ? found->second : NvmItemRecord::ForRead(request.Item()));
            }
            case PACKET_IDEN_WRITE_NVM:
                items[request.Item()] = request.As<NvmItemRecord>();
                return {1};
            default:
                return {1};  // command 6 and the rest: one byte, as the service answers
        }
    }
};

}  // namespace skyplate::frame::testing
