#pragma once
// The service's RPC channel: the configuration program's requests over TCP on 127.0.0.1:28875, served on
// one event-loop thread. This is all the service host includes to run it (with RpcHandler.h for the
// server table and the device list); the socket library stays inside the RPC library.
#include <string>

namespace skyplate::service::rpc {

// Builds the channel configuration ("QuillantRPC", HandleRequest, user value 0), opens the listening
// socket on 127.0.0.1:28875 and starts the event-loop thread. False when the port cannot be had, a
// socket fails, the thread cannot start, or a server already runs in this process (it is left alone).
// The caller logs the failure as the service's start-up does.
bool StartRpcServer();
// The same on another address and port; port 0 takes any free one (RpcServerPort tells which).
bool StartRpcServer(const std::string& address, int port);

// Stops the event loop, waits for its thread to end, and only then destroys the server, closing every
// connection. The request in progress finishes first (a device exchange takes up to about 4000 ms).
// Nothing when no server runs. Not from the event-loop thread.
void StopRpcServer();

bool IsRpcServerRunning();
int RpcServerPort();  // the port listened on; 0 while no server runs

}  // namespace skyplate::service::rpc
