#pragma once
// The one object through which the system talks to one frame. It owns the frame's vendor collection and
// a talk thread that reads 64-byte reports without pause, reassembles the frame's multi-block packets
// and sorts them: raw scans (identifier 10) into the touch queue, everything else into the answer queue.
// Each wake-up of the talk thread takes every report that is ready (a scan's blocks arrive together) and
// sets the packet event once for all the packets that they completed. An armed infrared session instead
// lends the talk thread its scan step (SetScanHandler): each raw scan is then processed where it was
// read, with no queue, event or second thread woken per scan. Requests go out as single output reports and wait
// for the answer with their own identifier, resending until 4000 ms have passed.
//
// Threads: the talk thread is the only reader of the device and the only producer of packets. Requests
// may come from any thread; a waiting request takes only an answer with its own identifier and leaves the
// others where they are, so only two requests in flight with the same identifier can take each other's
// answers, which is why the RPC channel passes requests only while multi-access is set. Open and Close belong to the
// owner and must not run while another thread sends a request.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Protocol/PacketFraming.h"
#include "SkyPlateService/device/DevicePacket.h"
#include "SkyPlateService/device/LinkCounters.h"
#include "SkyPlateService/device/ZelHID.h"
#include "ZelSource/ZelEvt.h"
#include "ZelSource/ZelThread.h"

namespace ZelSource {

class ZelHIDServer : public ZelThread {
public:
    static constexpr int kQueueCapacity = 30;
    static constexpr int MAX_PACKET_BUFFER_LEN = 2048;
    static constexpr unsigned kAnswerWaitMs = 2000;
    static constexpr unsigned kRequestLimitMs = 4000;
    static constexpr unsigned kIdleSleepMs = 8;
    static constexpr int kReportsPerRead = 16;  // more than the blocks of the longest packet (15)
    enum Queue { TOUCH_QUEUE = 0, ANSWER_QUEUE = 1, BOTH_QUEUES = 2 };

    ZelHIDServer() = default;
    ~ZelHIDServer() override;

    // Opens the device and starts the talk thread. On an open server: true only for the same path.
    bool Open(const std::string& path);
    // Stops the talk thread and releases the device and the packet event.
    void Close();
    // The owner lets go of the frame: every request that waits for an answer, now or later, ends at once
    // without one (ok 0); requests that wait for nothing still go out. It lasts for the object's life. The
    // device loop calls it before it stops the session and removes the server from the RPC table, so that
    // neither waits out a frame that does not answer.
    void AbandonRequests();
    bool RequestsAbandoned() const { return abandoned_.load(); }

    // Sends the packet identifier (one byte) with a payload of 1 to 59 bytes (a longer one is left out).
    // With wait 0, ok is 1 once the report is written. Otherwise the first answerLength bytes of the answer
    // that carries the identifier land in answer; an answer shorter than answerLength does not count.
    // ok is 0 for a device that cannot be opened, a failed write, or no answer within 4000 ms.
    void Request(int& ok, uint8_t payloadLength, int identifier, uint8_t* answer, int answerLength,
                 const uint8_t* payload, int wait);
    // The oldest answer with the identifier within 2000 ms, taken as soon as it is queued; answers with
    // other identifiers stay queued.
    std::unique_ptr<DevicePacket> WaitAnswer(int identifier, bool& found);

    // While a handler is set, the talk thread hands it every raw scan, in order, instead of queueing the
    // scan and setting the packet event; answers take their queue as before. Scans queued before go to the
    // new handler first, on the caller's thread. The handler runs on the talk thread, which reads no answer
    // meanwhile: it must not wait for an answer of this server (a
    // request that waits for none may go out). Clearing (nullptr) waits for a scan under way, so that
    // what the handler uses may go once it returns. Answers and RPC requests wait at most one scan step.
    using ScanHandler = std::function<void(std::unique_ptr<DevicePacket>)>;
    void SetScanHandler(ScanHandler handler);

    void PushPacket(std::unique_ptr<DevicePacket> packet);
    std::unique_ptr<DevicePacket> PopPacket(bool touch);
    bool IsQueueEmpty(bool touch);
    void ClearQueues(int which);  // TOUCH_QUEUE, ANSWER_QUEUE or BOTH_QUEUES

    bool IsOpened() const { return opened_.load(); }
    // Set by the talk thread when the device closed itself after repeated failures; from then on the
    // talk thread idles until it is stopped.
    bool IsPulledOut() const { return pulledOut_.load(); }
    ZelEvtHandle PacketEvent() const { return packetEvent_.load(); }
    const std::string& DevicePath() const { return path_; }

    // Written by the session and the device loop, read by the talk thread and the RPC channel.
    std::atomic<int> fastReply{1};                   // while 1, raw scans are dropped at reassembly
    std::atomic<int> multiAccess{0};                 // while 1, the RPC channel may pass requests to the frame
    std::atomic<ZelEvtHandle> configEvent{nullptr};  // the device context's, not owned
    // Link faults of this server's life, for the frame's health figures (shared: they outlive the server).
    const std::shared_ptr<LinkCounters> linkCounters = std::make_shared<LinkCounters>();

protected:
    void Run() override;          // the talk thread
    void WakeForStop() override;  // ends the talk thread's waiting read, so that Stop need not wait it out

private:
    // True when the block completed a packet that went into a queue.
    bool OnBlock(uint8_t reportId, const uint8_t* block);
    bool CompletePacket(uint8_t identifier);
    // True when the scan went to the scan handler; the packet is left alone when none is set.
    bool HandScan(std::unique_ptr<DevicePacket>& packet);
    void ResetReassembly();
    std::unique_ptr<DevicePacket> TakeAnswer(int identifier);  // queue lock held
    void DropStaleAnswers(int identifier);
    std::deque<std::unique_ptr<DevicePacket>>& QueueOf(bool touch) { return touch ? touchQueue_ : answerQueue_; }

    std::unique_ptr<ZelHID> device_;
    std::string path_;
    std::atomic<bool> opened_{false};
    std::atomic<bool> destroying_{false};
    std::atomic<bool> pulledOut_{false};
    std::atomic<bool> abandoned_{false};
    std::atomic<ZelEvtHandle> packetEvent_{nullptr};

    // Talk thread only: the reports of one read and the packet being reassembled.
    uint8_t reports_[kReportsPerRead][skyplate::protocol::kReportLength] = {};
    int reportLengths_[kReportsPerRead] = {};
    uint8_t reportId_ = 0;
    int subCode_ = 0;
    int upperNibble_ = 0;  // kept, not used by the host
    uint8_t blockChecksum_ = 0;
    int previousIndex_ = 0;
    int writePosition_ = 0;
    bool inPacket_ = false;
    uint8_t buffer_[MAX_PACKET_BUFFER_LEN] = {};
    int64_t readNs_ = 0;  // CLOCK_MONOTONIC of the last read: the arrival time of the scans it completes

    std::mutex handlerLock_;  // guards scanHandler_ and is held while it runs
    ScanHandler scanHandler_;

    std::mutex queueLock_;                  // guards both queues, held only around single steps
    std::condition_variable answerQueued_;  // a waiting request wakes for each answer, not in slices
    std::deque<std::unique_ptr<DevicePacket>> touchQueue_;
    std::deque<std::unique_ptr<DevicePacket>> answerQueue_;
};

}  // namespace ZelSource
