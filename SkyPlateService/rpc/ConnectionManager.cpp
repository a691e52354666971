#include "SkyPlateService/rpc/ConnectionManager.h"

#include "SkyPlateService/rpc/Connection.h"

namespace skyplate::service::rpc {

void ConnectionManager::Start(const std::shared_ptr<Connection>& connection) {
    connections_.insert(connection);
    connection->Start();
}

void ConnectionManager::Stop(const std::shared_ptr<Connection>& connection) {
    connections_.erase(connection);
    connection->Stop();
}

void ConnectionManager::StopAll() {
    for (const std::shared_ptr<Connection>& connection : connections_) connection->Stop();
    connections_.clear();
}

}  // namespace skyplate::service::rpc
