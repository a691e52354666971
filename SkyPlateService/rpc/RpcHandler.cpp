#include "SkyPlateService/rpc/RpcHandler.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "Protocol/DeviceIdentifier.h"
#include "Protocol/FrameHealthReport.h"
#include "Protocol/RpcMessage.h"
#include "SkyPlateService/device/ZelHIDServer.h"
#include "SkyPlateService/engine/FrameHealthBoard.h"
#include "SkyPlateService/metrics/ServiceCounters.h"
#include "SkyPlateService/rpc/FrameLane.h"
#include "ZelSource/ZelEvt.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelLogLimit.h"

namespace skyplate::service::rpc {

using protocol::kRpcRequestHeaderLength;
using protocol::ReadRpcRequestHeader;
using protocol::RPC_COMMAND_GET_MULTI_ACCESS;
using protocol::RPC_COMMAND_LIST_DEVICES;
using protocol::RPC_COMMAND_SET_CONFIG_EVENT;
using protocol::RpcRequestHeader;

namespace {

using ZelSource::ZelHIDServer;

// Everything below is read and written only under lock. The lock is held for single steps (a look-up, a
// registration, the device list), never across a device exchange: those run on the frame's lane.
struct RpcState {
    std::mutex lock;  // the RPC lock
    std::map<unsigned, ZelHIDServer*> servers;
    std::map<const ZelHIDServer*, std::unique_ptr<FrameLane>> lanes;  // made by a frame's first request
    DeviceListProvider deviceList;
};

RpcState& State() {
    static RpcState state;
    return state;
}

int ForwardToDevice(ZelHIDServer& server, const RpcRequestHeader& header, const uint8_t* devicePayload,
                    int devicePayloadLength, uint8_t* answer) {
    if (!server.multiAccess.load()) {
        ZEL_DEBUG(L"Multi-access was locked");
        return 0;
    }
    ZEL_DEBUG(L"Putting the packet to device");
    const int expected = static_cast<int>(header.expectedLength);
    int ok = 0;
    // The frame takes the payload length as one byte.
    server.Request(ok, static_cast<uint8_t>(devicePayloadLength), static_cast<int>(header.command), answer, expected,
                   devicePayload, /*wait=*/1);
    return ok ? expected : 0;
}

// Malformed requests are outside input: a client can send them as fast as it likes. One limit each.
ZelSource::ZelLogLimit shortPayloadLog, unknownKeyLog, tooLongLog;

// The frame's health figures (Protocol/FrameHealthReport.h), read from the service's own counts: the frame
// is not asked, so the request needs no multi-access. 0 when the frame has not been armed yet.
int WriteFrameHealth(unsigned serverKey, uint8_t* answer, int capacity) {
    const auto health = service::engine::FrameHealthByKey(serverKey);
    if (!health) return 0;
    const std::vector<uint8_t> report = protocol::EncodeFrameHealthReport(
        health->Report(service::engine::FrameHealth::Clock::now()), static_cast<size_t>(capacity));
    std::copy(report.begin(), report.end(), answer);
    return static_cast<int>(report.size());
}

// What one request comes to with the RPC lock held: its answer, or the frame exchange that will give it.
struct Decision {
    int result = 0;                  // answer bytes, when no exchange is needed
    ZelHIDServer* server = nullptr;  // set: the exchange runs on this server's lane
};

Decision Decide(RpcState& state, const uint8_t* payload, int payloadLength, uint8_t* answer, int capacity) {
    capacity = std::max(capacity, 0);
    if (payloadLength < kRpcRequestHeaderLength) {
        ZEL_EXCEPTION_ERR_LIMITED(shortPayloadLog, L"Invalid input packet");
        return {};
    }
    const RpcRequestHeader header = ReadRpcRequestHeader(payload);
    if (header.command == RPC_COMMAND_LIST_DEVICES)
        return {protocol::WriteDeviceList(state.deviceList ? state.deviceList() : std::vector<std::string>{}, answer,
                                          capacity)};

    auto entry = state.servers.find(header.serverKey);
    if (entry == state.servers.end()) {
        ZEL_EXCEPTION_ERR_LIMITED(unknownKeyLog, L"The server not existed %u", header.serverKey);
        return {};
    }
    // Unsigned, so that a length that reads as negative is refused too instead of becoming the result.
    if (header.expectedLength > static_cast<uint32_t>(capacity)) {
        ZEL_EXCEPTION_ERR_LIMITED(tooLongLog, L"Expected output too big");
        return {};
    }
    ZelHIDServer& server = *entry->second;
    const int expected = static_cast<int>(header.expectedLength);
    switch (header.command) {
        case RPC_COMMAND_GET_MULTI_ACCESS:
            ZEL_DEBUG(L"Get multi-access");
            if (capacity > 0) answer[0] = static_cast<uint8_t>(server.multiAccess.load());
            return {expected};
        case RPC_COMMAND_SET_CONFIG_EVENT:
            ZEL_DEBUG(L"Setting cfg-event");
            ZelSource::ZelEvtSet(server.configEvent.load());  // none or no longer registered: nothing happens
            return {expected};
        case protocol::RPC_COMMAND_FRAME_HEALTH:
            return {WriteFrameHealth(header.serverKey, answer, capacity)};
        default:
            if (!server.multiAccess.load()) {  // refused without a trip through the lane
                ZEL_DEBUG(L"Multi-access was locked");
                return {};
            }
            return {0, &server};
    }
}

FrameLane& LaneOf(RpcState& state, const ZelHIDServer* server) {
    std::unique_ptr<FrameLane>& lane = state.lanes[server];
    if (!lane) lane = std::make_unique<FrameLane>();
    return *lane;
}

// The exchange of one request on its frame's lane; the answer goes to done whatever happens.
FrameLane::Job ExchangeJob(ZelHIDServer* server, std::vector<uint8_t> payload, int capacity, RpcAnswerCallback done) {
    return [server, payload = std::move(payload), capacity, done = std::move(done)](bool retired) {
        std::vector<uint8_t> answer(static_cast<size_t>(capacity), 0);
        int length = 0;
        try {
            if (!retired) {
                const RpcRequestHeader header = ReadRpcRequestHeader(payload.data());
                length = ForwardToDevice(*server, header, payload.data() + kRpcRequestHeaderLength,
                                         static_cast<int>(payload.size()) - kRpcRequestHeaderLength, answer.data());
            }
        } catch (const std::exception& error) {
            ZEL_EXCEPTION(L"RPC device request failed: %s", error.what());
            length = 0;
        }
        answer.resize(static_cast<size_t>(std::clamp(length, 0, capacity)));
        ZEL_DEBUG(L"RPC [finished] request-handle");
        done(std::move(answer));
    };
}

}  // namespace

void AddRpcServer(unsigned key, ZelHIDServer* server) {
    RpcState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.servers[key] = server;
    ZEL_DEBUG(L"Add RPC Server %u", key);
}

void RemoveRpcServer(unsigned key, const ZelHIDServer* onlyServer) {
    RpcState& state = State();
    std::unique_ptr<FrameLane> lane;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        auto entry = state.servers.find(key);
        const ZelHIDServer* removed = onlyServer;
        if (entry != state.servers.end() && (!onlyServer || entry->second == onlyServer)) {
            removed = entry->second;
            state.servers.erase(entry);
            ZEL_DEBUG(L"Remove RPC Server %u", key);
        }
        // A server that a later frame with the same key replaced in the table may still have requests on
        // its lane: they end here as well.
        auto laneEntry = state.lanes.find(removed);
        if (removed && laneEntry != state.lanes.end()) {
            lane = std::move(laneEntry->second);
            state.lanes.erase(laneEntry);
        }
    }
    // Outside the RPC lock: the exchange under way may take its time, other frames' requests go on.
    if (lane) lane->Retire();
}

void SetRpcDeviceListProvider(DeviceListProvider provider) {
    RpcState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.deviceList = std::move(provider);
}

void SubmitRequest(const uint8_t* payload, int payloadLength, int capacity, RpcAnswerCallback done) {
    ZEL_DEBUG(L"RPC [start] request-handle");
    metrics::CountRpcRequest();
    RpcState& state = State();
    capacity = std::max(capacity, 0);
    std::vector<uint8_t> answer(static_cast<size_t>(capacity), 0);
    {
        std::lock_guard<std::mutex> guard(state.lock);
        const Decision decision = Decide(state, payload, payloadLength, answer.data(), capacity);
        if (decision.server) {
            LaneOf(state, decision.server)
                .Push(ExchangeJob(decision.server, std::vector<uint8_t>(payload, payload + payloadLength), capacity,
                                  std::move(done)));
            return;
        }
        answer.resize(static_cast<size_t>(std::clamp(decision.result, 0, capacity)));
    }
    ZEL_DEBUG(L"RPC [finished] request-handle");
    done(std::move(answer));
}

int HandleRequest(const uint8_t* payload, int payloadLength, uint8_t* answer, int capacity,
                  [[maybe_unused]] const char* name, [[maybe_unused]] uintptr_t userValue) {
    std::promise<std::vector<uint8_t>> answered;
    std::future<std::vector<uint8_t>> result = answered.get_future();
    SubmitRequest(payload, payloadLength, capacity,
                  [&answered](std::vector<uint8_t> bytes) { answered.set_value(std::move(bytes)); });
    const std::vector<uint8_t> bytes = result.get();
    if (!bytes.empty()) std::memcpy(answer, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

}  // namespace skyplate::service::rpc
