#pragma once
// What a connection needs to serve requests: the channel name that requests must carry, the handler that
// answers them and the user value passed to it. One record, owned by the server's start-up, outliving
// every connection.
#include <cstdint>
#include <string>

namespace skyplate::service::rpc {

// Answers one request payload into answer (capacity bytes, zeroed by the caller); returns the number of
// answer bytes, 0 to capacity. name is the request's channel name.
using RpcRequestHandler = int (*)(const uint8_t* payload, int payloadLength, uint8_t* answer, int capacity,
                                  const char* name, uintptr_t userValue);

struct ChannelConfiguration {
    std::string name;
    RpcRequestHandler handler = nullptr;
    uintptr_t userValue = 0;
};

}  // namespace skyplate::service::rpc
