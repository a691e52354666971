#pragma once
// How the configuration program's windows reach the service: the process's one ZelRPC, the device that
// requests go to, and RpcRequest, which sends one command to that device and returns its answer.
//
// Every window makes its requests while holding its window lock, so that at most one window talks to the
// service at a time; the client serialises its calls as well, so two threads never mix their requests.
#include <cstdint>
#include <string>

namespace ZelSource {
class ZelRPC;
}

namespace skyplate::frame::rpc {

// Creates the process's client and connects it to 127.0.0.1:28875. False when a client already exists
// or the service cannot be reached (the client then stays, unconnected, until DestroyRpcClient).
bool CreateRpcClient();
// The same with another address and port (tests run a server of their own on a free port).
bool CreateRpcClient(const std::string& host, int port);
// Connects the process's client to host:port, replacing its connection. False without a client or when
// the connection cannot be made.
bool ConnectRpcClient(const std::string& host, int port);
// Stops and destroys the client: at start-up failure, and at the end of tests. No window may be making
// requests meanwhile.
void DestroyRpcClient();
ZelSource::ZelRPC* RpcClient();  // none before CreateRpcClient

// Sends command with payload (its length taken modulo 256) to the selected device, asking for expected
// answer bytes, and returns Call's result: the answer length, or -1 when no usable response came.
// Returns 0 at once while the client is not connected (the connection is never reopened). ok is true
// when an answer came and one was expected (result > 0 and expected > 0), or none came and none was
// expected (result 0 and expected 0); false otherwise.
int RpcRequest(uint32_t command, void* answer, bool& ok, const void* payload, int length, int expected);

// The device that requests go to. With a text of 16 or 17 characters whose first 16 are eight
// hexadecimal pairs (the device identifier text, perhaps with its ':'), the server key becomes the sum of
// the eight bytes; any other text is kept but leaves the key as it was.
void SelectRpcDevice(const std::string& identifierText);

struct RpcDeviceSelection {
    std::string identifier;  // the last text given to SelectRpcDevice
    unsigned serverKey = 0;  // 0 until a device was selected
    bool selected = false;
};
RpcDeviceSelection SelectedRpcDevice();
// Clears the device-selected flag once a window has shown what a newly selected device reports; the
// device stays the one requests go to.
void ClearRpcDeviceSelected();

}  // namespace skyplate::frame::rpc
