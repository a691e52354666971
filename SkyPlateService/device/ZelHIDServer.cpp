#include "SkyPlateService/device/ZelHIDServer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "Protocol/PacketIdentifiers.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/clock.h"

namespace ZelSource {

namespace {
// The clock the core library times scans by (SkyplateSetScanTime).
int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
}  // namespace

using skyplate::protocol::BlockHeader;
using skyplate::protocol::kBlockDataLength;
using skyplate::protocol::kBlockHeaderLength;
using skyplate::protocol::kReportLength;
using skyplate::protocol::PACKET_IDEN_TOUCH_DATA;

ZelHIDServer::~ZelHIDServer() {
    destroying_ = true;
    AbandonRequests();
    Close();
}

// Set under the queue lock, so a request between its look at the flag and its wait cannot miss the wake-up.
void ZelHIDServer::AbandonRequests() {
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        abandoned_ = true;
    }
    answerQueued_.notify_all();
}

bool ZelHIDServer::Open(const std::string& path) {
    if (opened_) return path == path_;
    path_ = path;
    ResetReassembly();
    pulledOut_ = false;  // a server closed after its frame went may be opened again
    device_ = std::make_unique<ZelHID>();
    device_->Enable();
    packetEvent_ = ZelEvtCreate();
    if (packetEvent_ && device_->EnsureOpen(path)) {
        std::optional<HidCapabilities> capabilities = device_->Capabilities();
        // Reports of another size could never be read or written whole: the talk thread would spin.
        if (capabilities && capabilities->inputReportLength == kReportLength &&
            capabilities->outputReportLength == kReportLength) {
            Start();
            opened_ = true;
        } else {
            ZEL_EXCEPTION(L"Unsupported report length! input:%d, output:%d ON ZelHIDServer",
                          capabilities ? capabilities->inputReportLength : 0,
                          capabilities ? capabilities->outputReportLength : 0);
        }
    }
    if (!opened_) Close();
    return opened_;
}

void ZelHIDServer::Close() {
    Stop();
    device_.reset();
    ZelEvtDestroy(packetEvent_.exchange(nullptr));
    if (destroying_) ClearQueues(BOTH_QUEUES);
    opened_ = false;
}

void ZelHIDServer::Run() {
    unsigned address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
    ZEL_DEBUG(L"Talk-thread entry 0x%0.8X", address);
    while (!IsStopRequested()) {
        if (pulledOut_ || !opened_) {  // paused after the device went, or not yet open
            ZelSleep(kIdleSleepMs);
            continue;
        }
        if (device_->IsClosed()) {
            device_->ClearClosed();
            ZEL_EXCEPTION(L"HID Event that device has pulled out");
            pulledOut_ = true;
            continue;
        }
        if (!device_->EnsureOpen(path_)) {
            ZelSleep(kIdleSleepMs);
            continue;
        }
        // The read waits up to 1000 ms for input; a stop cancels the wait (WakeForStop).
        int count = device_->ReadReady(reports_[0], static_cast<int>(kReportLength), kReportsPerRead, reportLengths_);
        readNs_ = MonotonicNs();  // the arrival time of every scan this read completes
        bool queued = false;
        for (int i = 0; i < count; ++i) {
            if (reportLengths_[i] == static_cast<int>(kReportLength))
                queued = OnBlock(reports_[i][0], reports_[i] + 1) || queued;
            else {  // a partial report would leave the last one's bytes in the block
                ZEL_DEBUG(L"Short report! len:%d ON ZelHIDServer", reportLengths_[i]);
                LinkCounters::Count(linkCounters->shortReports);
            }
        }
        if (queued) ZelEvtSet(packetEvent_);  // one wake-up of the session for what this read completed
    }
    ZEL_DEBUG(L"Talk-thread exit 0x%0.8X", address);
}

void ZelHIDServer::WakeForStop() {
    if (device_) device_->CancelIo();
}

void ZelHIDServer::ResetReassembly() {
    inPacket_ = false;
    previousIndex_ = 0;
    writePosition_ = 0;
}

bool ZelHIDServer::OnBlock(uint8_t reportId, const uint8_t* block) {
    BlockHeader header = BlockHeader::Read(block);
    reportId_ = reportId;
    subCode_ = header.subCode;
    upperNibble_ = header.upperNibble;
    blockChecksum_ = header.checksum;
    if (header.index == 0) {  // a first block always starts a new packet
        ResetReassembly();
        inPacket_ = true;
    } else if (header.index != previousIndex_ + 1) {
        ZEL_DEBUG(L"Invalid block! index:%d, previous index:%d ON ZelHIDServer", header.index, previousIndex_);
        LinkCounters::Count(linkCounters->reassemblyFailures);
        return false;
    } else if (header.index >= header.count) {
        ZEL_DEBUG(L"Invalid block! count:%d,index:%d ON ZelHIDServer ", header.count, header.index);
        LinkCounters::Count(linkCounters->reassemblyFailures);
        return false;
    } else {
        previousIndex_ = header.index;
    }
    if (!inPacket_) return false;  // a packet without its first block is ignored
    const uint8_t* data = block + kBlockHeaderLength;
    for (size_t i = 0; i < kBlockDataLength; ++i) {
        if (writePosition_ >= MAX_PACKET_BUFFER_LEN) {
            ResetReassembly();
            ZEL_EXCEPTION(L"Overflow! len:%d, MAX_PACKET_BUFFER_LEN:%d ON ZelHIDServer",
                          static_cast<int>(kReportLength - 1), MAX_PACKET_BUFFER_LEN);
            LinkCounters::Count(linkCounters->reassemblyFailures);
            return false;
        }
        buffer_[writePosition_++] = data[i];
    }
    return header.index == header.count - 1 && CompletePacket(header.identifier);
}

bool ZelHIDServer::CompletePacket(uint8_t identifier) {
    auto packet = std::make_unique<DevicePacket>();
    packet->data.assign(buffer_, buffer_ + writePosition_);
    packet->length = writePosition_;
    packet->identifier = identifier;
    packet->subCode = subCode_;
    packet->arrivalNs = readNs_;
    ResetReassembly();
    if (skyplate::protocol::PacketChecksum(packet->data.data(), packet->data.size()) != blockChecksum_) {
        ZEL_DEBUG(L"Packet checksum failed ON ZelHIDServer");  // delivered all the same
        LinkCounters::Count(linkCounters->checksumFailures);
    }
    // While a session configures the frame, raw scans would only crowd out the answers it waits for.
    if (fastReply && identifier == PACKET_IDEN_TOUCH_DATA) return false;
    if (identifier == PACKET_IDEN_TOUCH_DATA && HandScan(packet)) return false;  // processed: nobody to wake
    PushPacket(std::move(packet));
    return true;
}

void ZelHIDServer::SetScanHandler(ScanHandler handler) {
    std::lock_guard<std::mutex> guard(handlerLock_);
    scanHandler_ = std::move(handler);
    // Scans queued before the handler came go to it first, so that none is left behind or runs out of order.
    if (scanHandler_)
        while (std::unique_ptr<DevicePacket> queued = PopPacket(true)) scanHandler_(std::move(queued));
}

bool ZelHIDServer::HandScan(std::unique_ptr<DevicePacket>& packet) {
    std::lock_guard<std::mutex> guard(handlerLock_);
    if (!scanHandler_) return false;
    scanHandler_(std::move(packet));
    return true;
}

void ZelHIDServer::PushPacket(std::unique_ptr<DevicePacket> packet) {
    if (!packet) return;
    bool touch = packet->identifier == PACKET_IDEN_TOUCH_DATA;
    packet->queuedTick = ZelTickCount();
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        auto& queue = QueueOf(touch);
        if (queue.size() >= static_cast<size_t>(kQueueCapacity)) {
            ZEL_DEBUG(touch ? L"The touch packets queue filled! " : L"The answer packets queue filled! ");
            queue.clear();
        }
        queue.push_back(std::move(packet));
    }
    if (!touch) answerQueued_.notify_all();
}

std::unique_ptr<DevicePacket> ZelHIDServer::PopPacket(bool touch) {
    std::lock_guard<std::mutex> guard(queueLock_);
    auto& queue = QueueOf(touch);
    if (queue.empty()) return nullptr;
    std::unique_ptr<DevicePacket> packet = std::move(queue.front());
    queue.pop_front();
    return packet;
}

bool ZelHIDServer::IsQueueEmpty(bool touch) {
    std::lock_guard<std::mutex> guard(queueLock_);
    return QueueOf(touch).empty();
}

void ZelHIDServer::ClearQueues(int which) {
    std::lock_guard<std::mutex> guard(queueLock_);
    if (which == TOUCH_QUEUE || which == BOTH_QUEUES) touchQueue_.clear();
    if (which == ANSWER_QUEUE || which == BOTH_QUEUES) answerQueue_.clear();
}

std::unique_ptr<DevicePacket> ZelHIDServer::TakeAnswer(int identifier) {
    auto match = std::find_if(answerQueue_.begin(), answerQueue_.end(),
                              [identifier](const auto& packet) { return packet->identifier == identifier; });
    if (match == answerQueue_.end()) return nullptr;
    std::unique_ptr<DevicePacket> packet = std::move(*match);
    answerQueue_.erase(match);
    return packet;
}

// Before a waiting request goes out: answers with its identifier are left over from an earlier exchange,
// and answers older than any request waits are wanted by nobody. Answers that another request in flight
// waits for stay where they are.
void ZelHIDServer::DropStaleAnswers(int identifier) {
    const uint32_t now = ZelTickCount();
    std::lock_guard<std::mutex> guard(queueLock_);
    answerQueue_.erase(std::remove_if(answerQueue_.begin(), answerQueue_.end(),
                                      [&](const auto& packet) {
                                          return packet->identifier == identifier ||
                                                 now - packet->queuedTick > kAnswerWaitMs;
                                      }),
                       answerQueue_.end());
}

std::unique_ptr<DevicePacket> ZelHIDServer::WaitAnswer(int identifier, bool& found) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    std::unique_ptr<DevicePacket> packet;
    std::unique_lock<std::mutex> guard(queueLock_);
    answerQueued_.wait_until(guard, deadline,
                             [&] { return abandoned_ || (packet = TakeAnswer(identifier)) != nullptr; });
    found = packet != nullptr;
    return packet;
}

void ZelHIDServer::Request(int& ok, uint8_t payloadLength, int identifier, uint8_t* answer, int answerLength,
                           const uint8_t* payload, int wait) {
    uint8_t identifierByte = static_cast<uint8_t>(identifier);  // what the frame sees and echoes
    if (wait) DropStaleAnswers(identifierByte);  // a request that waits for nothing leaves every answer alone
    skyplate::protocol::Report report = skyplate::protocol::MakeOutputReport(identifierByte, payload, payloadLength);
    uint32_t start = ZelTickCount();
    for (;;) {
        if (wait && abandoned_) {
            ZEL_DEBUG(L"Request abandoned ON ZelHIDServer");
            ok = 0;
            return;
        }
        ZelHID* device = device_.get();
        if (!device || !device->EnsureOpen(path_)) {
            ZEL_DEBUG(L"Device Unprepared ON ZelHIDServer");
            ZEL_EXCEPTION(L"Unable to SetPacket");
            ok = 0;
            return;
        }
        if (device->Write(report.data(), static_cast<int>(report.size())) == 0) {
            ZEL_EXCEPTION(L"Unable to SetPacket");
            ok = 0;
            return;
        }
        if (!wait) {
            ok = 1;
            return;
        }
        bool found = false;
        std::unique_ptr<DevicePacket> packet = WaitAnswer(identifierByte, found);
        bool answered = packet && packet->length >= std::max(answerLength, 0);
        if (answered && answer && answerLength > 0)
            std::memcpy(answer, packet->data.data(), static_cast<size_t>(answerLength));
        if (ZelTickCount() - start > kRequestLimitMs) {
            ZEL_EXCEPTION(L"Request timed out");
            ok = answered ? 1 : 0;
            return;
        }
        if (answered) {
            ok = 1;
            return;
        }
    }
}

}  // namespace ZelSource
