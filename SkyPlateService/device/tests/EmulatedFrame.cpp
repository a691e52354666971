/*
 * Emulates a frame for the service tests: the host's output reports reach OnOutputReport on the
 * device thread, where each one is recorded and, when a responder is scripted for its identifier
 * byte, answered through SendPacket, which splits the payload into the frame's blocks and sends
 * them as input reports. Tests script responders with Answer, AnswerInTurn or OnRequest, send
 * packets, reports or raw messages of their own, and inspect or wait for what the host sent. The
 * mutex guards responders and the request log between the device thread and the test thread.
 */
#include "SkyPlateService/device/tests/EmulatedFrame.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace skyplate::service::device::testing {

EmulatedFrame::EmulatedFrame(std::string socketPath) : path_(std::move(socketPath)) {
    device_.SetOutputHandler([this](const Message& report) { OnOutputReport(report); });
}

hidsock::Descriptor EmulatedFrame::FrameDescriptor() {
    hidsock::Descriptor descriptor;
    descriptor.serial = "0123456789ABCDEF";
    descriptor.manufacturer = "Test Bench";
    descriptor.productName = "Emulated Frame";
    return descriptor;
}

void EmulatedFrame::Answer(uint8_t identifier, Message payload) {
    OnRequest(identifier,
              [identifier, payload](EmulatedFrame& frame, const Message&) { frame.SendPacket(identifier, payload); });
}

void EmulatedFrame::AnswerInTurn(uint8_t identifier, std::vector<Message> payloads) {
    // Shared, because OnOutputReport copies the responder for each call and every copy must
    // advance the same count; with three payloads the fourth request gets payloads[2].
    auto turn = std::make_shared<size_t>(0);  // only the device thread advances it
    OnRequest(identifier, [identifier, payloads, turn](EmulatedFrame& frame, const Message&) {
        frame.SendPacket(identifier, payloads[std::min(*turn, payloads.size() - 1)]);
        ++*turn;
    });
}

void EmulatedFrame::OnRequest(uint8_t identifier, Responder responder) {
    std::lock_guard<std::mutex> guard(mutex_);
    responders_[identifier] = std::move(responder);
}

void EmulatedFrame::OnOutputReport(const Message& report) {
    Responder responder;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Every report is logged, even one with no responder; the second byte is the identifier,
        // the same one RequestCount counts by.
        requests_.push_back(report);
        if (report.size() > 1) {
            auto found = responders_.find(report[1]);
            if (found != responders_.end()) responder = found->second;
        }
    }
    // Called outside the lock, on a copy, so a responder may itself call OnRequest or Requests,
    // which take the same mutex.
    if (responder) responder(*this, report);
}

void EmulatedFrame::SendPacket(uint8_t identifier, const Message& payload, uint8_t subCode) {
    SendReports(Blocks(identifier, payload, subCode));
}

void EmulatedFrame::SendReports(const std::vector<Report>& reports) {
    for (const Report& report : reports) device_.SendInputReport(report.data(), report.size(), kSendWaitMs);
}

void EmulatedFrame::SendMessage(const Message& message) { device_.SendInputReport(message, kSendWaitMs); }

std::vector<EmulatedFrame::Message> EmulatedFrame::Requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // A copy, so callers read it while the device thread keeps appending.
    return requests_;
}

int EmulatedFrame::RequestCount(uint8_t identifier) const {
    int count = 0;
    for (const Message& request : Requests())
        if (request.size() > 1 && request[1] == identifier) ++count;
    return count;
}

bool EmulatedFrame::WaitForRequests(size_t count, unsigned timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 2 ms; returns false once the deadline passes with fewer than count requests.
    while (Requests().size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace skyplate::service::device::testing
