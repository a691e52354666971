#pragma once
// The configuration program's client of the service's XML touch stream (TCP port 3000): cuts the
// received text into whole OSCPACKET documents, reads their /tuio/2Dcur messages into the current
// touches, keeps the touches that the last packet ended, and hands the current touches to a callback
// after every packet.
//
// Threads: Connect, SetCallback and Start on the owner's thread, before the receive loop runs; the loop
// (Run) writes the lists and calls the callback on the object's own thread. Disconnect and the
// destructor stop the loop before they touch anything it uses.
#include <string>

#include "SkyPlateFrame/tuio/ZelTUIOTouchList.h"
#include "ZelSource/ZelObj.h"
#include "ZelSource/ZelThread.h"
#include "ZelSource/network/ZelTCPManager.h"

namespace ZelSource {

class ZelTUIO : public ZelThread, public ZelObj {
public:
    static constexpr const char* kHost = "127.0.0.1";
    static constexpr int kPort = 3000;
    static constexpr size_t kPacketCapacity = 4096;  // packets this long or longer are skipped
    static constexpr unsigned kIdleSleepMs = 10;     // between receives that found nothing

    // Called on the receiver's thread after every parsed packet; the list is valid until the next
    // packet. Must return quickly.
    using Callback = void (*)(const ZelTUIOTouchList& current, void* userValue);

    ZelTUIO() = default;
    // Stops the receive loop, then closes the connection.
    ~ZelTUIO() override;

    // Connects to the service's touch stream; returns whether the connection is up.
    virtual bool Connect() { return Connect(kHost, kPort); }
    bool Connect(const std::string& host, int port);
    // Stops the receive loop and empties both lists. The connection stays open until destruction.
    virtual void Disconnect();

    void SetCallback(Callback callback, void* userValue) {
        callback_ = callback;
        userValue_ = userValue;
    }
    bool IsConnected() const { return connected_; }

    // Parses one packet text as the loop does: replaces the current touches, keeps the ones that ended,
    // calls the callback. False when the text is not a well-formed document (nothing changes then).
    bool ParsePacket(const char* packet);

    // Read only inside the callback, or while the loop does not run.
    const ZelTUIOTouchList& Current() const { return current_; }
    const ZelTUIOTouchList& Ended() const { return ended_; }

protected:
    void Run() override;  // the receive loop

private:
    // One pass of the loop after a receive: takes the first whole packet out of the pending text and
    // parses it, or throws away text up to an end tag that has no start tag before it. False when no
    // end tag is pending.
    bool CutOnePacket();

    bool connected_ = false;
    ZelTCPManager connection_;
    std::string pending_;               // received text not used yet
    char packet_[kPacketCapacity + 1];  // the packet being parsed
    ZelTUIOTouchList current_;
    ZelTUIOTouchList ended_;
    ZelTUIOTouchList next_;  // the list being built, kept so that steady parsing reuses its storage
    Callback callback_ = nullptr;
    void* userValue_ = nullptr;
};

}  // namespace ZelSource
