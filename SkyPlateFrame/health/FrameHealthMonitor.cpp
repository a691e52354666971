/*
 * Polls the service for one chosen frame's health report on a background thread, and turns reports
 * into the texts and edge marks the dialog shows. Start launches Run, which calls PollOnce and
 * then waits kPollMs or until ChooseFrame or Stop wakes it. PollOnce asks the source without
 * holding the lock and keeps the decoded report only if that frame is still chosen. The frame, the
 * latest report and the stopping flag are shared under lock_; Latest and ChosenFrame copy them
 * out. The formatting functions take an optional translator and use the pattern itself when none
 * is given.
 */
#include "SkyPlateFrame/health/FrameHealthMonitor.h"

#include <chrono>
#include <cstdio>

namespace skyplate::frame::health {

namespace {

const char* Same(const char* pattern) { return pattern; }

// All three numbers are always passed as doubles, so patterns use %f conversions even for counts.
// A pattern with fewer conversions leaves the extras unread, and text past 255 characters is cut
// off.
std::string Printed(const char* pattern, double a, double b = 0, double c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// Adds one LED mark and one receiver mark per row entry, sharing position and state. along centres
// each entry; with 4 entries it is 0.125, 0.375, 0.625 and 0.875.
void MarkRow(const std::vector<uint8_t>& row, Edge leds, Edge receivers, std::vector<EdgeMark>& marks) {
    for (size_t i = 0; i < row.size(); ++i) {
        const double along = (double(i) + 0.5) / double(row.size());
        const BeamState state = StateOf(row[i]);
        marks.push_back({leds, along, int(i), state});
        marks.push_back({receivers, along, int(i), state});
    }
}

}  // namespace

// The X row's LEDs sit on the bottom edge facing receivers on top, and the Y row's on the left
// facing the right. This matches the captions the dialog draws.
std::vector<EdgeMark> MarksOf(const protocol::FrameHealthReport& report) {
    std::vector<EdgeMark> marks;
    MarkRow(report.ledsX, Edge::Bottom, Edge::Top, marks);
    MarkRow(report.ledsY, Edge::Left, Edge::Right, marks);
    return marks;
}

std::vector<std::string> FigureLines(const protocol::FrameHealthReport& r, Translate translate) {
    if (!translate) translate = Same;
    std::vector<std::string> lines;
    lines.push_back(Printed(translate("Scans per second: %.0f (since arming: %.1f)"), r.scansPerSecond,
                            r.scansPerSecondSinceArming));
    // A negative secondsSinceLastScan stands for no scan yet.
    lines.push_back(r.secondsSinceLastScan < 0 ? std::string(translate("Last scan: none yet"))
                                               : Printed(translate("Last scan: %.2f s ago"), r.secondsSinceLastScan));
    lines.push_back(Printed(translate("LEDs: %.0f x %.0f"), double(r.ledsX.size()), double(r.ledsY.size())));
    lines.push_back(Printed(translate("Masked LEDs: %.0f"), r.maskedLeds));
    lines.push_back(Printed(translate("Straight beam never arrived: %.0f"), r.straightNeverArrived));
    // obliqueCoverage is a fraction and is shown as a percentage; %% prints a literal percent
    // sign.
    lines.push_back(Printed(translate("Oblique beams arriving: %.0f %%"), 100.0 * r.obliqueCoverage));
    lines.push_back(Printed(translate("Reassembly / checksum / short: %.0f / %.0f / %.0f"), r.reassemblyFailures,
                            r.checksumFailures, r.shortReports));
    lines.push_back(Printed(translate("Watchdog feeds: %.0f, frame resets: %.0f"), r.watchdogFeeds, r.frameResets));
    lines.push_back(Printed(translate("Session restarts: %.0f"), r.sessionRestarts));
    lines.push_back(Printed(translate("Touches now: %.0f, in the last minute: %.0f"), r.touchesNow,
                            r.touchesPerMinute));
    return lines;
}

const char* StateWord(BeamState state) {
    // The array is indexed by the enum value, so its order must follow BeamState. The words are
    // returned untranslated for the caller's translator.
    static const char* const words[] = {"lit", "intermittent", "blocked", "learned as blocked", "dead"};
    return words[static_cast<int>(state)];
}

std::vector<std::string> FindingLines(const protocol::FrameHealthReport& report, Translate translate) {
    if (!translate) translate = Same;
    std::vector<std::string> lines;
    for (const Finding& f : FindingsOf(report)) {
        char text[512];
        // The pattern and both words go through translate; the positions are used as PositionText
        // formats them.
        std::snprintf(text, sizeof text, translate("%s, %s edge: %s"), translate(StateWord(f.state)),
                      translate(EdgeName(f.edge)), PositionText(f.positions).c_str());
        lines.push_back(text);
    }
    return lines;
}

FrameHealthMonitor::FrameHealthMonitor(Source source) : source_(std::move(source)) {}

FrameHealthMonitor::~FrameHealthMonitor() { Stop(); }

void FrameHealthMonitor::Start() {
    // A running thread makes Start a no-op. The flag is reset so that Start works again after
    // Stop.
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { Run(); });
}

void FrameHealthMonitor::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The flag is set under the lock before the notify, and Run checks it under the same lock
        // after each poll and wait.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void FrameHealthMonitor::ChooseFrame(const std::string& frame) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        frame_ = frame;
        // The previous frame's report is dropped so that it is never shown for the new choice.
        latest_.reset();
    }
    wake_.notify_all();  // the new frame's figures at once
}

std::string FrameHealthMonitor::ChosenFrame() const {
    std::lock_guard<std::mutex> guard(lock_);
    return frame_;
}

std::optional<protocol::FrameHealthReport> FrameHealthMonitor::Latest() const {
    std::lock_guard<std::mutex> guard(lock_);
    return latest_;
}

void FrameHealthMonitor::PollOnce() {
    const std::string frame = ChosenFrame();
    // When no frame is chosen, no request is made.
    if (frame.empty()) return;
    // The request runs without the lock: the toolkit thread never waits for the service.
    const auto answer = source_(frame);
    // No answer, or one that does not decode, replaces the previous report with nothing.
    auto report = answer ? protocol::DecodeFrameHealthReport(answer->data(), answer->size()) : std::nullopt;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // If ChooseFrame ran during the request, frame_ now differs and this answer is discarded.
        if (frame_ == frame) latest_ = std::move(report);  // a frame chosen meanwhile keeps its own
    }
    // Counts finished polls, including those whose result was discarded.
    ++polls_;
}

void FrameHealthMonitor::Run() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!stopping_) {
        guard.unlock();
        PollOnce();
        guard.lock();
        wake_.wait_for(guard, std::chrono::milliseconds(kPollMs));
    }
}

}  // namespace skyplate::frame::health
