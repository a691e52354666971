#include "SkyPlateFrame/rpc/ZelRPC.h"

#include <cstring>

#include "Protocol/RpcMessage.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/network/ZelTCPManager.h"
#include "ZelSource/platform/clock.h"

namespace ZelSource {

namespace protocol = skyplate::protocol;

ZelRPC::ZelRPC() : responseEvent_(ZelEvtCreate()) {}

ZelRPC::~ZelRPC() {
    Stop();
    {
        std::lock_guard<std::mutex> guard(connectionLock_);
        connection_.reset();
    }
    ZelEvtDestroy(responseEvent_);
}

bool ZelRPC::Connect(const std::string& host, int port) {
    {
        std::lock_guard<std::mutex> guard(connectionLock_);
        connection_.reset();
        auto connection = std::make_unique<ZelTCPManager>();
        // Non-blocking: the receive loop and the caller share the connection under connectionLock_, so
        // a receive must never wait while holding it.
        if (!connection->Connect(host, port, /*blocking=*/false)) return false;
        connection_ = std::move(connection);
    }
    if (!HasThread()) Start();
    mode_ = MODE_CLIENT;
    ZEL_DEBUG(L"RPC client was created");
    return true;
}

bool ZelRPC::IsConnected() const {
    if (mode_.load() != MODE_CLIENT) return false;
    std::lock_guard<std::mutex> guard(connectionLock_);
    return connection_ && connection_->IsConnected();
}

int ZelRPC::Call(const char* name, const void* data, int length, void* answer, int capacity, int /*client*/) {
    if (!name || length < 0 || length > maxPayload_ || (length > 0 && !data)) return -1;
    std::lock_guard<std::mutex> call(callLock_);
    const int messageLength = protocol::SerializeRpcMessage(
        name, protocol::RPC_KIND_REQUEST, static_cast<const uint8_t*>(data), length, outgoing_.data());
    if (mode_.load() != MODE_CLIENT) return -1;
    ZelEvtReset(responseEvent_);
    int result = -1;
    // Pending before the request leaves, so that even the quickest response finds its call.
    SetPending(answer, capacity, &result);
    if (SendMessage(messageLength)) {
        if (ZelEvtWait(responseEvent_, kResponseWaitMs) == 0)
            ZEL_EXCEPTION_ERR(L"RPC %s failed", name);
        else
            ZelSleep(kSettleSleepMs);
    }
    SetPending(nullptr, 0, nullptr);
    return result;  // written only under the pending lock, which SetPending took last
}

bool ZelRPC::SendMessage(int length) {
    std::lock_guard<std::mutex> guard(connectionLock_);
    if (!connection_ || !connection_->HasSocket()) return false;
    const int sent = connection_->SendRaw(outgoing_.data(), length);
    if (sent == 0) {  // the service is gone; the connection is not reopened
        connection_->CloseConnection();
        return false;
    }
    return sent > 0;  // below 0 nothing went out, so no response can come
}

void ZelRPC::SetPending(void* answer, int capacity, int* result) {
    std::lock_guard<std::mutex> guard(pendingLock_);
    pendingAnswer_ = static_cast<uint8_t*>(answer);
    pendingCapacity_ = capacity;
    pendingResult_ = result;
}

void ZelRPC::Run() {
    while (!IsStopRequested()) {
        if (!IsConnected()) {
            ZelSleep(kIdleSleepMs);
            continue;
        }
        const int received = ReceiveChunk();
        if (received <= 0) {
            if (IsConnected()) {
                ZelSleep(kPollSleepMs);  // nothing yet
            } else {
                // The service closed or reset the connection: a call waiting for its response fails now
                // instead of after its 3000 ms.
                ZelEvtSet(responseEvent_);
            }
            continue;
        }
        protocol::RpcMessageView message;
        if (!protocol::ParseRpcMessage(incoming_.data(), static_cast<size_t>(received), message)) continue;
        if (message.kind == protocol::RPC_KIND_RESPONSE) OnResponse(message.payload, message.payloadLength);
    }
}

int ZelRPC::ReceiveChunk() {
    std::lock_guard<std::mutex> guard(connectionLock_);
    if (!connection_ || !connection_->IsConnected()) return -1;
    return connection_->Receive(incoming_.data(), kMessageCapacity);
}

void ZelRPC::OnResponse(const uint8_t* payload, int length) {
    {
        std::lock_guard<std::mutex> guard(pendingLock_);
        if (pendingResult_ && pendingCapacity_ >= length) {
            *pendingResult_ = length;
            if (length > 0 && pendingAnswer_) std::memcpy(pendingAnswer_, payload, static_cast<size_t>(length));
        }
    }
    ZelEvtSet(responseEvent_);
}

}  // namespace ZelSource
