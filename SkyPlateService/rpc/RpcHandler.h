#pragma once
// The service side of every RPC request: the table of the frames' packet servers, the device list that
// the configuration program asks for, and the handler that answers a request or forwards it to a frame.
//
// The RPC lock, one process-wide mutex, guards the table, the frames' lanes and the device list; it is
// held for single steps only. A request that goes to a frame runs on that frame's lane (FrameLane.h), one
// thread per frame, so that a frame that is slow to answer (up to about 4000 ms a request) holds back
// only its own requests. A packet server stays alive while a request uses it as long as its owner removes
// it from the table (RemoveRpcServer, which waits for the server's lane) before destroying it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SkyPlateService/rpc/ChannelConfiguration.h"

namespace ZelSource {
class ZelHIDServer;
}

namespace skyplate::service::rpc {

// Enters server under key (the sum of its frame's identifier bytes), replacing an entry with the same
// key: two frames whose identifier bytes add up alike share one key, and the later one wins. The table
// does not own the server. Logs Debug "Add RPC Server %u".
void AddRpcServer(unsigned key, ZelSource::ZelHIDServer* server);

// Erases the entry of key and logs Debug "Remove RPC Server %u"; nothing when there is none. With
// onlyServer given, the entry is erased only while it still names that server, so that a frame that lost
// its key to a later one with the same key cannot take the later one's entry with it. Once this returns,
// no request uses the removed server any more and its owner may destroy it: requests still queued for it
// get an empty answer, the one under way is waited for (up to about 4000 ms). onlyServer's requests end
// this way also when a later frame has taken its key.
void RemoveRpcServer(unsigned key, const ZelSource::ZelHIDServer* onlyServer = nullptr);

// The device list that command 1 answers with: the identifier texts (sixteen upper-case hexadecimal
// digits each) of the service's device contexts, in list order.
//
// Contract for the service host, which owns the device list:
// - The provider runs on the RPC event-loop thread (or a caller of HandleRequest) while the RPC lock is
//   held. It reads the device list
//   under the host's own device-list lock (the lock that the device loop takes while it adds or removes a
//   context), copies the texts and returns; it never walks a context that may be destroyed meanwhile.
// - Lock order is RPC lock, then device-list lock. The host therefore never calls AddRpcServer or
//   RemoveRpcServer while holding its device-list lock, and the provider calls nothing of this header.
// - It returns quickly (no device I/O) and may throw; an exception ends that request's connection and the
//   event loop carries on.
// Without a provider the list is empty. Passing an empty function removes the provider.
using DeviceListProvider = std::function<std::vector<std::string>()>;
void SetRpcDeviceListProvider(DeviceListProvider provider);

// The channel's handler. Requests that the service answers itself, and every refusal, are answered
// before this returns (done runs on the caller's thread); a request for a frame is queued on that frame's
// lane and done runs on the lane's thread once the frame has answered or the exchange failed. capacity is
// the answer area (2028 bytes). done is called exactly once, unless the device list provider throws: the
// exception then leaves this function and done is never called.
void SubmitRequest(const uint8_t* payload, int payloadLength, int capacity, RpcAnswerCallback done);

// The same, waiting for the answer: answers one request payload (server key, command, expected length,
// reserved, device payload) into answer, which holds capacity zeroed bytes; returns the number of answer
// bytes (0 = no answer). The answer area is 2028 bytes on the channel. Commands 1 (device list), 5 (multi-access
// switch) and 6 (set the configuration event) are answered here; every other command is sent to the frame of the key as
// a packet identifier, only while its multi-access switch is on. Failures are logged (rate-limited: a client can send
// malformed requests as fast as it likes) and give 0.
int HandleRequest(const uint8_t* payload, int payloadLength, uint8_t* answer, int capacity, const char* name,
                  uintptr_t userValue);

}  // namespace skyplate::service::rpc
