#include "SkyPlateService/rpc/RpcHandler.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "SkyPlateService/device/ZelHIDServer.h"
#include "Protocol/DeviceIdentifier.h"
#include "Protocol/RpcMessage.h"
#include "ZelSource/ZelEvt.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::rpc {

using protocol::RPC_COMMAND_GET_MULTI_ACCESS;
using protocol::RPC_COMMAND_LIST_DEVICES;
using protocol::RPC_COMMAND_SET_CONFIG_EVENT;
using protocol::ReadRpcRequestHeader;
using protocol::RpcRequestHeader;
using protocol::kRpcRequestHeaderLength;

namespace {

using ZelSource::ZelHIDServer;

// Everything below is read and written only under lock.
struct RpcState {
    std::mutex lock;  // the RPC lock
    std::map<unsigned, ZelHIDServer*> servers;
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
    server.Request(ok, static_cast<uint8_t>(devicePayloadLength), static_cast<int>(header.command), answer,
                   expected, devicePayload, /*wait=*/1);
    return ok ? expected : 0;
}

// The request itself, with the RPC lock held.
int Dispatch(RpcState& state, const uint8_t* payload, int payloadLength, uint8_t* answer, int capacity) {
    capacity = std::max(capacity, 0);
    if (payloadLength < kRpcRequestHeaderLength) {
        ZEL_EXCEPTION_ERR(L"Invalid input packet");
        return 0;
    }
    const RpcRequestHeader header = ReadRpcRequestHeader(payload);
    if (header.command == RPC_COMMAND_LIST_DEVICES)
        return protocol::WriteDeviceList(state.deviceList ? state.deviceList() : std::vector<std::string>{}, answer,
                                         capacity);

    auto entry = state.servers.find(header.serverKey);
    if (entry == state.servers.end()) {
        ZEL_EXCEPTION_ERR(L"The server not existed %u", header.serverKey);
        return 0;
    }
    // Unsigned, so that a length that reads as negative is refused too instead of becoming the result.
    if (header.expectedLength > static_cast<uint32_t>(capacity)) {
        ZEL_EXCEPTION_ERR(L"Expected output too big");
        return 0;
    }
    ZelHIDServer& server = *entry->second;
    const int expected = static_cast<int>(header.expectedLength);
    switch (header.command) {
        case RPC_COMMAND_GET_MULTI_ACCESS:
            ZEL_DEBUG(L"Get multi-access");
            if (capacity > 0) answer[0] = static_cast<uint8_t>(server.multiAccess.load());
            return expected;
        case RPC_COMMAND_SET_CONFIG_EVENT:
            ZEL_DEBUG(L"Setting cfg-event");
            ZelSource::ZelEvtSet(server.configEvent.load());  // none or no longer registered: nothing happens
            return expected;
        default:
            return ForwardToDevice(server, header, payload + kRpcRequestHeaderLength,
                                   payloadLength - kRpcRequestHeaderLength, answer);
    }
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
    std::lock_guard<std::mutex> guard(state.lock);
    auto entry = state.servers.find(key);
    if (entry == state.servers.end() || (onlyServer && entry->second != onlyServer)) return;
    state.servers.erase(entry);
    ZEL_DEBUG(L"Remove RPC Server %u", key);
}

void SetRpcDeviceListProvider(DeviceListProvider provider) {
    RpcState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.deviceList = std::move(provider);
}

int HandleRequest(const uint8_t* payload, int payloadLength, uint8_t* answer, int capacity,
                  [[maybe_unused]] const char* name, [[maybe_unused]] uintptr_t userValue) {
    ZEL_DEBUG(L"RPC [start] request-handle");
    RpcState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    const int result = Dispatch(state, payload, payloadLength, answer, capacity);
    ZEL_DEBUG(L"RPC [finished] request-handle");
    return result;
}

}  // namespace skyplate::service::rpc
