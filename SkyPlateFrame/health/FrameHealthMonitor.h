#pragma once
// The Frame Health window's logic without controls: a thread that asks the service for the chosen frame's
// health figures a few times a second, the latest report, and what the window draws from it (a mark per
// LED and receiver on the four edges, the figures, the verdict). Tests drive it with a source of their
// own and no display.
//
// Threads: the poll thread calls the source and stores the report; the toolkit thread (the window's timer)
// reads Latest and Marks. One lock guards the report and the chosen frame.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SkyPlateFrame/health/FrameHealthView.h"

namespace skyplate::frame::health {

// One mark on an edge: at `along` (0..1 from the edge's start: left for the top and bottom edges, top for
// the left and right edges), the LED or receiver of LED `position` of its row.
struct EdgeMark {
    Edge edge;
    double along;
    int position;
    BeamState state;
};

// The marks of a report: X LEDs on the bottom edge and their receivers on the top, Y LEDs on the left and
// their receivers on the right.
std::vector<EdgeMark> MarksOf(const protocol::FrameHealthReport& report);

// The figures beside the drawing, one line each ("Scans per second: 98 (since arming: 99.5)", ...), in
// English; `translate` as for Verdict.
std::vector<std::string> FigureLines(const protocol::FrameHealthReport& report, Translate translate = nullptr);

// Where each finding is, one line each ("learned as blocked, top edge: 100-104"); `translate` as for Verdict.
std::vector<std::string> FindingLines(const protocol::FrameHealthReport& report, Translate translate = nullptr);

// The legend's word for a state ("learned as blocked"), in English.
const char* StateWord(BeamState state);

class FrameHealthMonitor {
public:
    static constexpr int kPollMs = 250;  // four times a second
    // The answer to the health request for a frame (identifier text), or none when it failed.
    using Source = std::function<std::optional<std::vector<uint8_t>>(const std::string& frame)>;

    explicit FrameHealthMonitor(Source source);
    ~FrameHealthMonitor();  // stops the thread
    FrameHealthMonitor(const FrameHealthMonitor&) = delete;
    FrameHealthMonitor& operator=(const FrameHealthMonitor&) = delete;

    void Start();
    void Stop();
    void ChooseFrame(const std::string& frame);  // forgets the previous frame's report
    std::string ChosenFrame() const;
    // The latest report of the chosen frame; none before the first answer or after a failed one.
    std::optional<protocol::FrameHealthReport> Latest() const;
    long Polls() const { return polls_.load(); }
    // One poll now, on the caller's thread (the thread uses it too).
    void PollOnce();

private:
    void Run();

    const Source source_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::string frame_;
    std::optional<protocol::FrameHealthReport> latest_;
    bool stopping_ = false;
    std::atomic<long> polls_{0};
    std::thread thread_;
};

}  // namespace skyplate::frame::health
