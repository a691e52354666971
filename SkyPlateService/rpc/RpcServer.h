#pragma once
// The service's RPC channel: the configuration program's requests over TCP on 127.0.0.1:28875, served on
// one event-loop thread, with the requests for each frame on that frame's lane (RpcHandler.h). Only users
// who may configure frames are served (RpcAccess.h). This is all the service host includes to run it (with RpcHandler.h
// for the server table and the device list); the socket library stays inside the RPC library.
#include <cstddef>
#include <string>

namespace skyplate::service::rpc {

// Connections served at once. One more is accepted and closed at once (logged, rate-limited): a program
// that opens connections without end cannot take the process's descriptors, which the frames and the
// touch stream need as well.
constexpr size_t kRpcMaxConnections = 64;
// Of those, the connections of users who may not use the channel (their requests get empty answers): a
// stranger cannot take the places of the users who configure frames.
constexpr size_t kRpcMaxRefusedConnections = 8;

// Builds the channel configuration ("QuillantRPC", HandleRequest, user value 0, SubmitRequest, the peer
// check), opens the listening socket on 127.0.0.1:28875 and starts the event-loop thread. False when the
// port cannot be had, a socket fails, the thread cannot start, or a server already runs in this process
// (it is left alone). A port that another process holds is logged with that process; the caller logs
// the failure as the service's start-up does.
bool StartRpcServer();
// The same on another address and port; port 0 takes any free one (RpcServerPort tells which).
bool StartRpcServer(const std::string& address, int port);

// Stops the event loop, waits for its thread to end, and only then destroys the server, closing every
// connection. The event loop never waits for a frame, so this returns promptly; answers that frames'
// lanes give later are dropped.
// Nothing when no server runs. Not from the event-loop thread.
void StopRpcServer();

bool IsRpcServerRunning();
int RpcServerPort();  // the port listened on; 0 while no server runs
// Why the last start failed, for the service's status ("TCP port 28875 held by process 12 (nc)"); empty
// after a start that worked.
std::string RpcServerStartFailure();

}  // namespace skyplate::service::rpc
