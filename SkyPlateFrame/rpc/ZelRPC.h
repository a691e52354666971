#pragma once
// The configuration program's one RPC client: a TCP connection to the service's RPC channel, a receive
// loop on a thread of its own, and one call at a time that waits up to 3000 ms for its response.
//
// Responses carry nothing that ties them to their request: a response that comes after its call gave up
// is taken by the next call that is pending when it arrives, or dropped when none is. The pending-call
// fields are only touched under the pending lock, so a late response never lands in an answer area that
// its caller no longer owns.
//
// Threads: Call from any thread (calls are serialised); the receive loop is the object's own thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ZelSource/ZelEvt.h"
#include "ZelSource/ZelThread.h"

namespace ZelSource {

class ZelTCPManager;

class ZelRPC : public ZelThread {
public:
    static constexpr int kMaxPayload = 2028;
    static constexpr int kMessageCapacity = 2048;
    static constexpr unsigned kResponseWaitMs = 3000;
    static constexpr unsigned kIdleSleepMs = 200;  // while not connected
    static constexpr unsigned kPollSleepMs = 8;    // between receives that found nothing
    static constexpr unsigned kSettleSleepMs = 8;  // after a response, before the call returns
    static constexpr int kClientMode = -1;         // the client argument of Call
    enum Mode : int { MODE_NONE = 0, MODE_CLIENT = 2 };

    ZelRPC();  // not connected; the response event is created here
    // Stops the receive loop, closes the connection and destroys the response event.
    ~ZelRPC() override;

    // Replaces any previous connection with a new one to host:port. False when it cannot be made (the
    // connection logs why); on success the receive loop runs, mode is 2 and Debug "RPC client was
    // created" is logged.
    bool Connect(const std::string& host, int port);

    // Sends one request (name, kind 1, data as payload) and waits up to 3000 ms for a response. Returns
    // the response's payload length (0 or more) with the payload copied into answer, or -1: no name or
    // data, data longer than 2028 bytes, not connected, the send failed, no response in time ("RPC %s
    // failed" with the name), the connection closed meanwhile, or a response longer than capacity.
    // client is kClientMode.
    virtual int Call(const char* name, const void* data, int length, void* answer, int capacity, int client);

    int GetMode() const { return mode_.load(); }
    // Mode 2 and the connection up: what every request checks first.
    bool IsConnected() const;

protected:
    void Run() override;  // the receive loop

private:
    // One receive into the incoming message: its byte count; 0 or less when nothing came (the socket
    // does not block) or the connection has ended.
    int ReceiveChunk();
    bool SendMessage(int length);
    void OnResponse(const uint8_t* payload, int length);
    void SetPending(void* answer, int capacity, int* result);

    std::unique_ptr<ZelTCPManager> connection_;  // under connectionLock_
    mutable std::mutex connectionLock_;
    std::atomic<int> mode_{MODE_NONE};
    const int maxPayload_ = kMaxPayload;
    std::array<uint8_t, kMessageCapacity> outgoing_{};  // the caller's, under callLock_
    std::array<uint8_t, kMessageCapacity> incoming_{};  // the receive loop's

    std::mutex pendingLock_;  // guards the three pending fields
    uint8_t* pendingAnswer_ = nullptr;
    int* pendingResult_ = nullptr;
    int pendingCapacity_ = 0;

    ZelEvtHandle responseEvent_ = nullptr;  // owned
    std::mutex callLock_;                   // one call at a time
};

}  // namespace ZelSource
