/*
 * Holds the live connections as shared pointers, keeping each alive between its operations. Stop
 * and StopAll drop that ownership and close the sockets, so pending handlers end with
 * operation_aborted.
 */
#include "SkyPlateService/rpc/ConnectionManager.h"

#include "SkyPlateService/rpc/Connection.h"

namespace skyplate::service::rpc {

void ConnectionManager::Add(const std::shared_ptr<Connection>& connection) { connections_.insert(connection); }

// Erased before closing, so the connection's own aborted handlers find it already gone from the
// set.
void ConnectionManager::Stop(const std::shared_ptr<Connection>& connection) {
    connections_.erase(connection);
    connection->Stop();
}

size_t ConnectionManager::CountRefused() const {
    size_t refused = 0;
    for (const std::shared_ptr<Connection>& connection : connections_) refused += connection->Refused() ? 1 : 0;
    return refused;
}

void ConnectionManager::StopAll() {
    for (const std::shared_ptr<Connection>& connection : connections_) connection->Stop();
    connections_.clear();
}

}  // namespace skyplate::service::rpc
