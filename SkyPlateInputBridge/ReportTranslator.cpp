/*
 * Routes each writer's parsed driver reports: mouse reports go to the single Pointer, and contact
 * reports pass through the writer's ContactBurst until a burst completes, then into per-frame
 * Touchscreens. Touchscreens are made on first use and flushed after each applied burst. writers_
 * records which contacts and buttons each connection holds, so disconnection, silence or stop can
 * release exactly those. Problems never throw; they are counted per writer and logged at ever
 * rarer steps through Drop.
 */
#include "SkyPlateInputBridge/ReportTranslator.h"

#include <algorithm>

namespace skyplate::bridge {

using protocol::DriverContact;
using protocol::DriverReport;

ReportTranslator::ReportTranslator(EventSink& sink, Options options, LogLine log)
    : sink_(sink), options_(std::move(options)), log_(std::move(log)) {}

bool ReportTranslator::Start() {
    std::string error;
    // The pointer is required; without it Start fails before any touchscreen is made.
    std::unique_ptr<EventDevice> pointer = sink_.Create(Pointer::Describe(), error);
    if (!pointer) {
        log_(error);
        return false;
    }
    Announce(Pointer::Describe().name, *pointer);
    pointer_ = std::make_unique<Pointer>(std::move(pointer));
    // Frames 0..touchscreensAtStart-1, capped at kFrames, so --frames 0 makes none up front; any
    // touchscreen failure fails Start.
    for (int frame = 0; frame < std::min(options_.touchscreensAtStart, kFrames); ++frame) {
        if (!TouchscreenOf(frame)) return false;
    }
    return true;
}

Touchscreen* ReportTranslator::TouchscreenOf(int frame) {
    auto found = touchscreens_.find(frame);
    if (found != touchscreens_.end()) return found->second.get();
    // A frame whose creation failed is not retried, so a failing sink is logged once rather than
    // for every contact.
    if (unavailableFrames_.count(frame)) return nullptr;
    const auto size = options_.frameSizes.find(frame);
    std::string error;
    // A size given by --size only sets the axes' resolution.
    std::unique_ptr<EventDevice> device = sink_.Create(
        Touchscreen::Describe(frame, size == options_.frameSizes.end() ? std::nullopt : std::optional(size->second)),
        error);
    if (!device) {
        log_("no touchscreen for frame " + std::to_string(frame + 1) + ": " + error);
        unavailableFrames_.insert(frame);  // said once; its contacts are dropped
        return nullptr;
    }
    Announce("frame " + std::to_string(frame + 1) + "'s touchscreen", *device);
    return (touchscreens_[frame] = std::make_unique<Touchscreen>(std::move(device))).get();
}

void ReportTranslator::Announce(const std::string& what, const EventDevice& device) {
    // The node is what a desktop's output mapping (xinput map-to-output, udev rules) is told.
    const std::string node = device.Node();
    if (!node.empty()) log_(what + " at " + node);
}

void ReportTranslator::Drop(int writerId, Writer& writer, const std::string& why) {
    // Said for the 1st, 10th, 100th... of a writer, so that a writer gone wrong cannot flood the log.
    ++writer.dropped;
    // power ends as the largest power of ten not above dropped: 100 gives 100 and logs, while 150
    // gives 100 and stays quiet.
    long power = 1;
    while (power * 10 <= writer.dropped) power *= 10;
    if (writer.dropped == power)
        log_("dropped from writer " + std::to_string(writerId) + ": " + why + " (" + std::to_string(writer.dropped) +
             " so far)");
}

void ReportTranslator::OnReport(int writerId, const uint8_t* bytes, size_t length, uint32_t nowMs) {
    // operator[] creates the writer on its first report. The timestamp is set even for reports
    // that fail to parse, so a writer sending bad reports is not taken as silent.
    Writer& writer = writers_[writerId];
    writer.lastReportMs = nowMs;
    std::string problem;
    const std::optional<DriverReport> report = protocol::ParseDriverReport(bytes, length, problem);
    if (!report) return Drop(writerId, writer, problem);
    if (report->kind == DriverReport::Kind::Mouse) return OnMouse(writer, report->mouse);
    OnContacts(writerId, writer, *report);
}

void ReportTranslator::OnMouse(Writer& writer, const protocol::DriverMouse& mouse) {
    if (!pointer_) return;
    // Coordinates above kDriverUnits are clamped to the axis maximum.
    pointer_->Report(mouse.buttons, std::min<int>(mouse.x, protocol::kDriverUnits),
                     std::min<int>(mouse.y, protocol::kDriverUnits));
    // Another writer's press is now this one's: whoever pressed last must let go.
    if (pointer_->Buttons() != 0)
        for (auto& [id, other] : writers_) other.pressedButtons = false;
    // True is set only after every other writer was cleared, so at most one writer is marked as
    // the one that must release.
    writer.pressedButtons = pointer_->Buttons() != 0;
}

void ReportTranslator::OnContacts(int writerId, Writer& writer, const DriverReport& report) {
    // The step carries the items this report adds, whether the burst is now complete, and whether
    // the previous burst was cut short.
    protocol::ContactBurst::Step step = writer.burst.Add(report);
    if (step.cutShort) Drop(writerId, writer, "a contact burst cut short by the next one");
    // A nonzero burstCount discards items gathered from any earlier unfinished burst.
    if (report.burstCount > 0) writer.items.clear();
    // Nothing added and nothing completed; for a report with burstCount 0 that means it belonged
    // to no burst.
    if (step.items.empty() && !step.complete) {
        if (report.burstCount == 0) Drop(writerId, writer, "a contact report that continues no burst");
        return;
    }
    writer.items.insert(writer.items.end(), step.items.begin(), step.items.end());
    if (step.complete) ApplyBurst(writerId, writer);
}

void ReportTranslator::ApplyBurst(int writerId, Writer& writer) {
    std::vector<DriverContact> items;
    items.swap(writer.items);
    std::set<int> touching;
    for (const DriverContact& item : items) {
        // Identifiers cover kFrames x kIdentifiersPerFrame = 240 values, and the frame is
        // identifier / 48, so 100 is frame index 2.
        if (item.identifier >= kFrames * kIdentifiersPerFrame) {
            Drop(writerId, writer, "contact " + std::to_string(item.identifier) + " of no frame");
        } else if (item.status == protocol::kContactTouching) {
            touching.insert(item.identifier);
        } else if (item.status != protocol::kContactLifted) {
            Drop(writerId, writer, "contact status " + std::to_string(item.status));
        }
    }
    // A burst with touching items names every contact of its writer that is down.
    std::set<int> lifted;
    for (const DriverContact& item : items)
        if (item.status == protocol::kContactLifted) lifted.insert(item.identifier);
    // Only a burst with touching items stands for the full list; a burst of lifted items alone
    // lifts just those it names.
    if (!touching.empty())
        for (int identifier : writer.contacts)
            if (!touching.count(identifier)) lifted.insert(identifier);
    // Lifts go first, so their slots can serve touches of the same burst once flushed.
    for (int identifier : lifted) {
        // Identifiers this writer does not hold are skipped, so one writer cannot lift another
        // writer's contact.
        if (!writer.contacts.erase(identifier)) continue;
        if (Touchscreen* screen = TouchscreenOf(identifier / kIdentifiersPerFrame)) screen->Lift(identifier);
    }
    for (const DriverContact& item : items) {
        if (!touching.count(item.identifier)) continue;
        Touchscreen* screen = TouchscreenOf(item.identifier / kIdentifiersPerFrame);
        if (!screen) continue;
        // When Touch finds no slot, the contact stays out of writer.contacts and is never lifted
        // later.
        if (screen->Touch(item.identifier, item))
            writer.contacts.insert(item.identifier);
        else
            Drop(writerId, writer, "contact " + std::to_string(item.identifier) + ": every slot is taken");
    }
    // One flush after all lifts and touches sends the burst as a single event frame per
    // touchscreen, unless Touch had to flush early to free a slot.
    FlushTouchscreens();
}

void ReportTranslator::FlushTouchscreens() {
    for (auto& [frame, screen] : touchscreens_) screen->Flush();
}

void ReportTranslator::LiftWriter(Writer& writer) {
    for (int identifier : writer.contacts)
        if (Touchscreen* screen = TouchscreenOf(identifier / kIdentifiersPerFrame)) screen->Lift(identifier);
    writer.contacts.clear();
    writer.items.clear();
    writer.burst.Reset();
    // Releases the pointer only if this writer is the one that left buttons down.
    if (writer.pressedButtons && pointer_) pointer_->Release();
    writer.pressedButtons = false;
    FlushTouchscreens();
}

void ReportTranslator::OnDisconnected(int writerId) {
    auto found = writers_.find(writerId);
    if (found == writers_.end()) return;
    LiftWriter(found->second);
    // Erased after lifting, so a reconnection with the same id starts with fresh burst state and
    // drop counts.
    writers_.erase(found);
}

void ReportTranslator::LiftSilent(uint32_t nowMs) {
    for (auto& [id, writer] : writers_) {
        const bool holds = !writer.contacts.empty() || writer.pressedButtons;
        // Unsigned subtraction keeps the comparison right across a tick-counter wrap. Writers that
        // hold nothing are never lifted, however long they stay quiet.
        if (holds && nowMs - writer.lastReportMs >= kSilenceMs) LiftWriter(writer);
    }
}

void ReportTranslator::LiftAll() {
    for (auto& [id, writer] : writers_) LiftWriter(writer);
}

}  // namespace skyplate::bridge
