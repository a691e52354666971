#pragma once
// The live connections of the RPC server, shared-owned. Internal to the RPC library; event-loop thread
// only.
#include <memory>
#include <set>

namespace skyplate::service::rpc {

class Connection;

class ConnectionManager {
public:
    ConnectionManager() = default;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    void Add(const std::shared_ptr<Connection>& connection);   // holds its place; the server starts it
    void Stop(const std::shared_ptr<Connection>& connection);  // removes it and closes its socket
    void StopAll();
    size_t Count() const { return connections_.size(); }
    size_t CountRefused() const;  // connections of peers found not to be allowed on the channel

private:
    std::set<std::shared_ptr<Connection>> connections_;
};

}  // namespace skyplate::service::rpc
