#pragma once
// What a connection needs to serve requests: the channel name that requests must carry, the handler that
// answers them and the user value passed to it, and the check of who may send them. One record, owned by the server's
// start-up, outliving every connection.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SkyPlateService/rpc/RpcAccess.h"
#include "ZelSource/platform/TcpSocketTable.h"

namespace skyplate::service::rpc {

// Answers one request payload into answer (capacity bytes, zeroed by the caller); returns the number of
// answer bytes, 0 to capacity. name is the request's channel name.
using RpcRequestHandler = int (*)(const uint8_t* payload, int payloadLength, uint8_t* answer, int capacity,
                                  const char* name, uintptr_t userValue);

// The answer to a request: its bytes, empty for no answer.
using RpcAnswerCallback = std::function<void(std::vector<uint8_t> answer)>;
// Answers one request payload through done, before returning or later from another thread; capacity is
// the answer area's size. See SubmitRequest (RpcHandler.h).
using RpcSubmitHandler = void (*)(const uint8_t* payload, int payloadLength, int capacity, RpcAnswerCallback done);
// Who is at the other end of an accepted connection (its two ends as the service's socket sees them), and
// may they use the channel. Runs off the event loop (PeerCheckWorker.h).
using RpcPeerCheck = RpcPeer (*)(const ZelSource::TcpConnectionEnds& ends);

struct ChannelConfiguration {
    std::string name;
    RpcRequestHandler handler = nullptr;
    uintptr_t userValue = 0;
    RpcSubmitHandler submit = nullptr;  // set: used instead of handler, the event loop never waits for it
    RpcPeerCheck checkPeer = nullptr;   // none: every peer is served
};

}  // namespace skyplate::service::rpc
