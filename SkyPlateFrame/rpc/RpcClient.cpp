/*
 * Holds the process's single ZelRPC and the selected device in file-scope state. Creation and
 * destruction run under one mutex, while readers load an atomic pointer without locking. Each
 * RpcRequest stamps its header with the current selection's server key before calling the client.
 * Until a device has been selected, that key is 0.
 */
#include "SkyPlateFrame/rpc/RpcClient.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "Protocol/DeviceIdentifier.h"
#include "Protocol/RpcMessage.h"
#include "SkyPlateFrame/rpc/ZelRPC.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::frame::rpc {

namespace {

using ZelSource::ZelRPC;

// Created and destroyed on the program's main thread while no window makes requests; read from any.
std::mutex clientLock;  // create and destroy
std::unique_ptr<ZelRPC> client;
// Mirrors client so that RpcClient can read it from any thread without taking clientLock.
std::atomic<ZelRPC*> clientPointer{nullptr};

std::mutex selectionLock;
RpcDeviceSelection selection;

// The server key of the identifier that the first 16 characters spell; -1 when one is not hexadecimal.
int IdentifierKey(const std::string& text) {
    protocol::DeviceIdentifier identifier{};
    int badPairs = 0;
    if (!protocol::ParseDeviceIdentifierText(text.substr(0, protocol::kDeviceIdentifierTextLength), identifier,
                                             badPairs) ||
        badPairs > 0)
        return -1;
    return protocol::DeviceServerKey(identifier);
}

}  // namespace

bool CreateRpcClient() { return CreateRpcClient(protocol::kRpcAddress, protocol::kRpcPort); }

bool CreateRpcClient(const std::string& host, int port) {
    {
        std::lock_guard<std::mutex> guard(clientLock);
        // A second creation fails and leaves the existing client and its connection untouched.
        if (client) return false;
        client = std::make_unique<ZelRPC>();
        clientPointer = client.get();
    }
    return ConnectRpcClient(host, port);
}

bool ConnectRpcClient(const std::string& host, int port) {
    ZelRPC* rpc = RpcClient();
    return rpc && rpc->Connect(host, port);
}

void DestroyRpcClient() {
    std::lock_guard<std::mutex> guard(clientLock);
    // The pointer is cleared before the object is freed, so a later load sees null rather than
    // freed memory.
    clientPointer = nullptr;
    client.reset();
}

ZelRPC* RpcClient() { return clientPointer.load(); }

int RpcRequest(uint32_t command, void* answer, bool& ok, const void* payload, int length, int expected) {
    ok = false;
    ZelRPC* rpc = RpcClient();
    // Returns 0, not -1, and ok stays false.
    if (!rpc || !rpc->IsConnected()) return 0;

    // The same length is copied and sent, so a longer payload is cut, never read past.
    const int payloadLength = static_cast<uint8_t>(length);
    std::array<uint8_t, protocol::kRpcRequestHeaderLength + protocol::kRpcMaxDevicePayload> buffer{};
    protocol::RpcRequestHeader header;
    header.serverKey = SelectedRpcDevice().serverKey;
    header.command = command;
    header.expectedLength = static_cast<uint32_t>(expected);
    protocol::WriteRpcRequestHeader(header, buffer.data());
    if (payloadLength > 0 && payload)
        std::memcpy(buffer.data() + protocol::kRpcRequestHeaderLength, payload, static_cast<size_t>(payloadLength));

    const int result =
        rpc->Call(protocol::kRpcChannelName, buffer.data(), protocol::kRpcRequestHeaderLength + payloadLength, answer,
                  expected, ZelRPC::kClientMode);
    // Example: expected 4 with result 4 sets ok, and expected 0 with result 0 sets ok; expected 4
    // with result 0 or -1 leaves it false.
    ok = (result == 0 && expected == 0) || (result > 0 && expected > 0);
    return result;
}

void SelectRpcDevice(const std::string& identifierText) {
    std::lock_guard<std::mutex> guard(selectionLock);
    selection.identifier = identifierText;
    // Texts of any other length are stored as the identifier, but the previous key and selected
    // flag stay as they were.
    if (identifierText.size() != 16 && identifierText.size() != 17) return;
    const int key = IdentifierKey(identifierText);
    if (key < 0) {
        ZEL_DEBUG(L"Not a device identifier: %s", identifierText.c_str());
        return;
    }
    selection.serverKey = static_cast<unsigned>(key);
    // The flag stays set until ClearRpcDeviceSelected, even across later selections that fail to
    // parse.
    selection.selected = true;
}

RpcDeviceSelection SelectedRpcDevice() {
    std::lock_guard<std::mutex> guard(selectionLock);
    return selection;
}

void ClearRpcDeviceSelected() {
    std::lock_guard<std::mutex> guard(selectionLock);
    selection.selected = false;
}

}  // namespace skyplate::frame::rpc
