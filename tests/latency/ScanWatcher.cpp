#include "tests/latency/ScanWatcher.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "Protocol/PacketFraming.h"
#include "Protocol/PacketIdentifiers.h"
#include "tests/support/DatagramReceiver.h"

namespace skyplate::latency {

namespace {
constexpr size_t kRecentScans = 4096;  // about 20 s at 200 scans per second
}

ScanWatcher::ScanWatcher(const std::string& frameSocket) {
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, frameSocket.c_str(), sizeof(address.sun_path) - 1);
    // The kernel stamps every report as it arrives, as the TUIO receiver's datagrams are stamped: the two
    // ends of a sample are taken alike, and a busy machine that keeps the reading thread waiting does not
    // move them.
    const int on = 1;
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0) reader_ = std::thread([this] { Read(); });
}

ScanWatcher::~ScanWatcher() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
}

void ScanWatcher::Read() {
    bool descriptorSeen = false;
    while (!stop_) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 50) != 1) continue;
        uint8_t message[4096];
        int64_t arrivedUs = 0;
        const ssize_t got = tests::ReceiveStamped(fd_, message, sizeof message, arrivedUs);
        const Clock::time_point at{std::chrono::microseconds(arrivedUs)};
        if (got <= 0) return;   // the frame was pulled out
        if (!descriptorSeen) {  // the first message is the HIDSOCK descriptor
            descriptorSeen = true;
            continue;
        }
        OnReport(message, static_cast<size_t>(got), at);
    }
}

void ScanWatcher::OnReport(const uint8_t* report, size_t length, Clock::time_point at) {
    using namespace skyplate::protocol;
    if (length != kReportLength) return;
    const BlockHeader header = BlockHeader::Read(report + kReportBlockOffset);
    if (header.identifier != PACKET_IDEN_TOUCH_DATA || header.count == 0) return;
    if (header.index == 0) assembling_.clear();
    // A block out of order (none should be: the frame sends a packet's blocks together) drops the scan.
    if (assembling_.size() != static_cast<size_t>(header.index) * kBlockDataLength) {
        assembling_.clear();
        return;
    }
    assembling_.insert(assembling_.end(), report + kReportDataOffset, report + kReportLength);
    if (header.index + 1 != header.count) return;  // the scan is written with its last block
    Scan scan{at, !previous_.empty() && assembling_ != previous_};
    previous_.swap(assembling_);
    assembling_.clear();
    ++scans_;
    changes_ += scan.changed;
    std::lock_guard<std::mutex> guard(lock_);
    recent_.push_back(scan);
    if (recent_.size() > kRecentScans) recent_.pop_front();
}

std::optional<Clock::time_point> ScanWatcher::FirstChangeAfter(Clock::time_point after, unsigned timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (const Scan& scan : recent_)
                if (scan.at >= after && scan.changed) return scan.at;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

}  // namespace skyplate::latency
