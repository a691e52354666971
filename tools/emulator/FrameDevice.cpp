/*
 * Runs one emulated frame across three kinds of thread. The HIDSOCK device thread hands output
 * reports to OnOutputReport, which gets the firmware's reply and sends it. The worker loops in
 * Work: each pass, Tick decides which scan or idle packet is due and how long to sleep, and a
 * restart pulls the socket out and plugs it back in after the reboot delay. Control calls edit
 * fingers, settings, faults and flags. lock_ guards the frame state and is released around every
 * socket call; plugLock_ is never taken while lock_ is held.
 */
#include "tools/emulator/FrameDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Protocol/PacketFraming.h"
#include "Protocol/PacketIdentifiers.h"
#include "tools/emulator/EmulatorLog.h"
#include "tools/emulator/StateFile.h"

namespace skyplate::emulator {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr size_t kMaxRecordedRequests = 10000;
constexpr auto kLongestSleep = milliseconds(100);  // the worker looks at its state at least this often
// How long a send waits for room at the host: an answer is worth a wait, a scan is not (the next one
// follows within a scan period).
constexpr unsigned kAnswerSendWaitMs = 500;
constexpr unsigned kScanSendWaitMs = 20;

hidsock::Descriptor FrameDescriptor(const FrameSettings& s) {
    hidsock::Descriptor d;
    d.product = 0x1001;
    d.serial = HexBytes(s.info.serialNumber.data(), s.info.serialNumber.size());
    d.manufacturer = "SkyPlate";
    d.productName = "SkyPlate frame emulator " + s.preset.name;
    return d;
}

}  // namespace

FrameDevice::FrameDevice(FrameSettings settings, std::string folder)
    : folder_(std::move(folder)),
      name_(settings.socketName),
      started_(Clock::now()),
      settings_(std::move(settings)),
      firmware_(settings_) {}

FrameDevice::~FrameDevice() { Stop(); }

uint32_t FrameDevice::ElapsedMs() const {
    return static_cast<uint32_t>(std::chrono::duration_cast<milliseconds>(Clock::now() - started_).count());
}

bool FrameDevice::Start(std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The state file overrides the constructed settings before the encoder is configured and
        // the firmware powers on.
        if (!settings_.stateFile.empty() && !LoadStateFile(settings_.stateFile, settings_, error)) return false;
        Reconfigure();
        firmware_.PowerOn(ElapsedMs());
    }
    // Installed before listening, so no report that arrives after plug-in misses the handler.
    device_.SetOutputHandler([this](const std::vector<uint8_t>& report) { OnOutputReport(report); });
    {
        std::lock_guard<std::mutex> guard(plugLock_);
        if (!PlugIn(error)) return false;
    }
    // The worker starts only after a successful plug-in; on failure there is no thread for Stop to
    // join.
    worker_ = std::thread([this] { Work(); });
    return true;
}

void FrameDevice::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined before the pull-out, so the worker cannot plug the frame back in afterwards.
    if (worker_.joinable()) worker_.join();
    std::lock_guard<std::mutex> guard(plugLock_);
    device_.PullOut();
}

bool FrameDevice::PlugIn(std::string& error) {
    hidsock::Descriptor descriptor;
    {
        std::lock_guard<std::mutex> guard(lock_);
        descriptor = FrameDescriptor(settings_);
    }
    if (!device_.Listen(SocketPath(), descriptor)) {
        error = "cannot listen on \"" + SocketPath() + "\": " + std::strerror(errno);
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    plugged_ = true;
    LogInfo(name_, "plugged in at " + SocketPath());
    return true;
}

void FrameDevice::Reconfigure() {
    std::string problem;
    // A failed configuration is only logged; the frame stays plugged in and keeps answering the
    // host.
    if (!encoder_.Configure(settings_, problem)) LogProblem(name_, problem + "; no scans");
}

void FrameDevice::SaveState() {
    std::string error;
    if (!settings_.stateFile.empty() && !SaveStateFile(settings_.stateFile, settings_, error)) LogProblem(name_, error);
}

void FrameDevice::OnOutputReport(const std::vector<uint8_t>& report) {
    FirmwareReply reply;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Every report is recorded, even while hung or muted, so the control channel sees all that
        // the host sent.
        if (requests_.size() >= kMaxRecordedRequests) requests_.erase(requests_.begin());
        requests_.push_back({ElapsedMs(), report});
        if (hung_) return;
        reply = firmware_.OnOutputReport(report, ElapsedMs());
        if (!reply.problem.empty()) LogInfo(name_, "ignored: " + reply.problem);
        if (reply.settingsChanged) {
            Reconfigure();
            SaveState();
        }
        if (reply.restart) {
            LogInfo(name_, "reset by the host");
            restartDue_ = true;
        }
        // Muting drops only the answers; setting changes and restarts still take effect.
        if (muted_) reply.packets.clear();
    }
    if (reply.restart) wake_.notify_all();
    // Answers are sent outside lock_ and may wait up to kAnswerSendWaitMs for room at the host.
    Send(reply.packets, false);
}

void FrameDevice::Work() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!stopping_) {
        const auto now = Clock::now();
        // A restart marks the frame unplugged and rebooting and pulls the socket out; on the next
        // pass Tick sleeps until rebootEnd_.
        if (restartDue_) {
            restartDue_ = false;
            rebooting_ = true;
            plugged_ = false;
            rebootEnd_ = now + milliseconds(settings_.rebootDelayMs);
            ++restarts_;
            // lock_ is dropped before plugLock_ is taken. PlugIn takes lock_ inside plugLock_, so
            // holding lock_ here would invert that order.
            lock.unlock();
            {
                std::lock_guard<std::mutex> guard(plugLock_);
                device_.PullOut();
            }
            LogInfo(name_, "restarting");
            lock.lock();
            continue;
        }
        if (rebooting_ && now >= rebootEnd_) {
            rebooting_ = false;
            // Powering on returns the firmware to its start mode before the socket reappears.
            firmware_.PowerOn(ElapsedMs());
            lock.unlock();
            std::string error;
            {
                std::lock_guard<std::mutex> guard(plugLock_);
                if (!PlugIn(error)) LogProblem(name_, error);
            }
            lock.lock();
            continue;
        }
        bool scan = false;
        // Tick may only shorten this sleep. The wait ends early on a stop or a restart request;
        // other changes, such as a mode switch, are noticed within kLongestSleep.
        auto wake = now + kLongestSleep;
        std::vector<Packet> packets = Tick(now, scan, wake);
        if (!packets.empty()) {
            lock.unlock();
            // Scans and notices go out without lock_, so a slow host does not hold up host
            // requests or control calls.
            Send(packets, scan);
            lock.lock();
        }
        wake_.wait_until(lock, wake, [this] { return stopping_ || restartDue_; });
    }
}

std::vector<FrameDevice::Packet> FrameDevice::Tick(Clock::time_point now, bool& scan, Clock::time_point& wake) {
    std::vector<Packet> packets;
    // While rebooting, the worker wakes at the reboot's end even though nothing is sent.
    if (rebooting_) wake = std::min(wake, rebootEnd_);
    if (!plugged_ || rebooting_) return packets;
    // The watchdog is checked before the hung test, so a hung frame still counts missed feeds and
    // can be restarted by them.
    if (firmware_.CheckWatchdog(ElapsedMs())) {
        LogInfo(name_, "watchdog feed missed");
        if (settings_.watchdogRestarts) {
            restartDue_ = true;
            return packets;
        }
    }
    if (hung_) return packets;
    const auto idle = milliseconds(settings_.idleNoticeMs);
    if (firmware_.Streaming()) {
        // E.g. a scan rate of 100 gives a 10 ms period.
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / settings_.scanRate;
        if (now >= nextScan_) {
            // This covers the first scan, since nextScan_ starts at the clock's epoch, and a
            // return to streaming. In both cases the schedule restarts from now: one scan goes out
            // and the next follows a period later, with no burst.
            if (now - nextScan_ > period) nextScan_ = now;  // after a pause the scans do not catch up
            nextScan_ += period;
            // The finger set gets this scan's number; scans_ then holds the next one, which
            // EditFingers passes on.
            fingers_.Advance(scans_++, settings_.fingerDiameterMm);
            encoder_.Encode(DistortedPositions(fingers_.Positions(), settings_.distortion), payload_);
            // An empty payload sends no packet but still counts as a scan.
            if (!payload_.empty()) packets.emplace_back(protocol::PACKET_IDEN_TOUCH_DATA, payload_);
            scan = true;
        }
        wake = std::min(wake, nextScan_);
        // Pushed forward on every streaming pass, so the first idle notice comes idleNoticeMs
        // after the scans stop.
        nextIdle_ = now + idle;
    } else if (settings_.idleNoticeMs > 0) {
        if (now >= nextIdle_) {
            // The notice carries the current mode as its one byte.
            packets.emplace_back(protocol::PACKET_IDEN_IDLE, std::vector<uint8_t>{firmware_.Mode()});
            nextIdle_ = now + idle;
        }
        wake = std::min(wake, nextIdle_);
    }
    return packets;
}

void FrameDevice::Send(const std::vector<Packet>& packets, bool scan) {
    for (const Packet& packet : packets) {
        std::vector<protocol::Report> reports = protocol::SplitPacket(packet.first, packet.second);
        // A packet that does not fit is logged and skipped; the remaining packets are still sent.
        if (reports.empty()) {
            LogProblem(name_, "packet " + std::to_string(packet.first) + " of " + std::to_string(packet.second.size()) +
                                  " bytes needs more than 15 blocks; not sent");
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Faults are applied per packet under lock_; scan tells them whether this is scan
            // traffic or an answer.
            reports = faults_.Apply(std::move(reports), scan);
        }
        if (reports.empty()) continue;  // the faults dropped the whole packet
        // Keeps this packet's reports together on the wire against packets sent from the other
        // thread.
        std::lock_guard<std::mutex> guard(sendLock_);
        device_.SendInputReports(reports.front().data(), protocol::kReportLength, reports.size(),
                                 scan ? kScanSendWaitMs : kAnswerSendWaitMs);
    }
}

void FrameDevice::EditFingers(const std::function<void(FingerSet&, long)>& edit) {
    std::lock_guard<std::mutex> guard(lock_);
    // The callback runs under lock_, so it must not call back into this frame.
    edit(fingers_, scans_);
}

double FrameDevice::DefaultFingerDiameter() {
    std::lock_guard<std::mutex> guard(lock_);
    return settings_.fingerDiameterMm;
}

GestureFrame FrameDevice::Gesture() {
    std::lock_guard<std::mutex> guard(lock_);
    return {settings_.scanRate, settings_.config.ledX, settings_.config.ledY};
}

void FrameDevice::Unplug() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        plugged_ = false;
        rebooting_ = false;  // a frame pulled out during its restart stays out
    }
    std::lock_guard<std::mutex> guard(plugLock_);
    device_.PullOut();
    LogInfo(name_, "pulled out");
}

bool FrameDevice::Replug(std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        rebooting_ = false;
        firmware_.PowerOn(ElapsedMs());  // plugging in powers the frame up afresh
    }
    std::lock_guard<std::mutex> guard(plugLock_);
    return PlugIn(error);
}

void FrameDevice::Restart() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        restartDue_ = true;
    }
    wake_.notify_all();
}

void FrameDevice::SetMuted(bool muted) {
    std::lock_guard<std::mutex> guard(lock_);
    muted_ = muted;
}

void FrameDevice::SetHung(bool hung) {
    std::lock_guard<std::mutex> guard(lock_);
    hung_ = hung;
}

void FrameDevice::ArmFault(FaultKind kind, int count, Traffic traffic) {
    std::lock_guard<std::mutex> guard(lock_);
    faults_.Arm(kind, count, traffic);
}

void FrameDevice::ClearFaults() {
    std::lock_guard<std::mutex> guard(lock_);
    faults_.Clear();
}

bool FrameDevice::ApplySetting(const std::string& key, const std::string& value, std::string& error) {
    std::lock_guard<std::mutex> guard(lock_);
    // The socket name and the state file path are fixed once the frame has started.
    if (key == "name" || key == "state") {
        error = "\"" + key + "\" is fixed once the frame runs";
        return false;
    }
    if (!ApplyFrameOption(settings_, key, value, error)) return false;
    Reconfigure();
    return true;
}

void FrameDevice::SetMode(uint8_t mode) {
    std::lock_guard<std::mutex> guard(lock_);
    firmware_.SetMode(mode);
}

std::vector<HostRequest> FrameDevice::HostRequests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

void FrameDevice::ClearHostRequests() {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.clear();
}

FrameStatus FrameDevice::Status() {
    FrameStatus s;
    // Read outside lock_, which does not guard device_.
    s.connections = device_.ConnectionCount();
    std::lock_guard<std::mutex> guard(lock_);
    s.plugged = plugged_;
    s.mode = firmware_.Mode();
    s.sleeping = firmware_.Sleeping();
    s.watchdogOn = firmware_.WatchdogOn();
    s.feeds = firmware_.Feeds();
    s.missedFeeds = firmware_.MissedFeeds();
    s.scans = scans_;
    s.restarts = restarts_;
    s.fingers = fingers_.Positions().size();
    s.playing = fingers_.Playing();
    s.muted = muted_;
    s.hung = hung_;
    s.faults = faults_.Describe();
    return s;
}

}  // namespace skyplate::emulator
