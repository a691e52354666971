#pragma once
// A frame emulated in the test process, on a HIDSOCK socket. Each test scripts it: which requests it
// answers and how, and which packets, blocks or raw messages it sends on its own.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Protocol/PacketFraming.h"
#include "tools/hidsock/HidSockDevice.h"

namespace skyplate::service::device::testing {

class EmulatedFrame {
public:
    using Report = protocol::Report;
    using Message = std::vector<uint8_t>;
    // Called on the device thread with the output report of a request.
    using Responder = std::function<void(EmulatedFrame& frame, const Message& request)>;

    static constexpr unsigned kSendWaitMs = 1000;  // how long a send waits for room at the host

    explicit EmulatedFrame(std::string socketPath);
    ~EmulatedFrame() { device_.PullOut(); }  // before the members that the device thread uses go

    static hidsock::Descriptor FrameDescriptor();
    bool PlugIn(const hidsock::Descriptor& descriptor = FrameDescriptor()) { return device_.Listen(path_, descriptor); }
    bool PlugInWithMessage(const std::string& message) { return device_.ListenWithMessage(path_, message); }
    void PullOut() { device_.PullOut(); }
    const std::string& Path() const { return path_; }
    bool WaitForHost(unsigned timeoutMs = 2000) const { return device_.WaitForConnections(1, timeoutMs); }
    size_t HostCount() const { return device_.ConnectionCount(); }

    // Every request with the identifier is answered by one packet holding payload.
    void Answer(uint8_t identifier, Message payload);
    // The n-th request is answered with the n-th payload, every later one with the last.
    void AnswerInTurn(uint8_t identifier, std::vector<Message> payloads);
    void OnRequest(uint8_t identifier, Responder responder);

    // The frame's blocks, as the frame would send them: tests drop, repeat, reorder or spoil them.
    static std::vector<Report> Blocks(uint8_t identifier, const Message& payload, uint8_t subCode = 0) {
        return protocol::SplitPacket(identifier, payload, subCode);
    }
    void SendPacket(uint8_t identifier, const Message& payload, uint8_t subCode = 0);
    void SendReports(const std::vector<Report>& reports);
    void SendMessage(const Message& message);  // anything, garbage included

    // What the host sent.
    std::vector<Message> Requests() const;
    int RequestCount(uint8_t identifier) const;
    bool WaitForRequests(size_t count, unsigned timeoutMs = 2000) const;

private:
    void OnOutputReport(const Message& report);

    std::string path_;
    hidsock::Device device_;
    mutable std::mutex mutex_;  // guards responders_ and requests_
    std::map<uint8_t, Responder> responders_;
    std::vector<Message> requests_;
};

}  // namespace skyplate::service::device::testing
