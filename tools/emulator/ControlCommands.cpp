/*
 * Runs one control line at a time and returns exactly one reply string built by Ok or Error.
 * Execute strips a "#" comment, splits the words and takes an optional "@N" frame prefix. It
 * answers quit, frames and driver itself and hands everything else to RunFrameCommand, which
 * dispatches to one helper per command group. Frame state is changed only through FrameDevice
 * calls, and finger edits go through EditFingers callbacks. Waits poll the frame's status on the
 * calling thread, so a wait holds up only its own caller.
 */
#include "tools/emulator/ControlCommands.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "Protocol/PacketFraming.h"
#include "tools/emulator/Scenario.h"
#include "tools/emulator/TextFields.h"

namespace skyplate::emulator {

namespace {

using Clock = std::chrono::steady_clock;
// Used by wait and wait-scans when no time-out word is given.
constexpr double kDefaultWaitSeconds = 60;
// Poll interval: a condition that has become true is noticed about 5 ms late at most.
constexpr auto kWaitPoll = std::chrono::milliseconds(5);

std::string Ok(const std::string& text = "") { return text.empty() ? "ok" : "ok " + text; }
std::string Error(const std::string& text) { return "error " + text; }

// Positions are accepted only from 0 to 1 inclusive; ids only from 0 to one million.
bool Position(const std::string& word, double& value) { return ParseReal(word, value) && value >= 0 && value <= 1; }
bool FingerId(const std::string& word, long& id) { return ParseInteger(word, id) && id >= 0 && id <= 1000000; }

// "16" for a request without payload, "21:03" with the payload up to its last non-zero byte; a report
// that is no request of ours is shown whole after "?:".
std::string RequestText(const std::vector<uint8_t>& report) {
    // Anything that is not a full-length output report is shown whole in hex, so a stray report
    // still appears in the list.
    if (report.size() != protocol::kReportLength || report[0] != protocol::kOutputReportId)
        return "?:" + HexBytes(report.data(), report.size());
    size_t end = report.size();
    while (end > protocol::kReportDataOffset && report[end - 1] == 0) --end;
    std::string text = std::to_string(report[1]);
    if (end > protocol::kReportDataOffset)
        text += ":" + HexBytes(report.data() + protocol::kReportDataOffset, end - protocol::kReportDataOffset);
    return text;
}

// Polls until the condition holds or the words' optional time-out (seconds, at index) has passed.
std::string WaitFor(const std::vector<std::string>& words, size_t index, const std::function<bool()>& done) {
    double seconds = kDefaultWaitSeconds;
    // A time-out word that is present but unparsable or out of range fails before any waiting
    // starts.
    if (words.size() > index && (!ParseReal(words[index], seconds) || seconds < 0 || seconds > 3600))
        return Error("time-out must be 0 to 3600 seconds");
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The condition is tested before the deadline, so a condition that already holds succeeds even
    // with a time-out of 0.
    while (!done()) {
        if (Clock::now() >= deadline) return Error("timed out");
        std::this_thread::sleep_for(kWaitPoll);
    }
    return Ok();
}

}  // namespace

std::string ControlCommands::Execute(const std::string& line) {
    // Everything from the first "#" on is ignored, so a line holding only a comment gets the
    // empty-command error.
    Words words = SplitWords(line.substr(0, line.find('#')));
    if (words.empty()) return Error("empty command");
    size_t frameIndex = 0;
    // The prefix must name an existing frame, so with no frame emulated any "@N" fails here.
    if (words[0][0] == '@') {
        long index;
        if (!ParseInteger(words[0].substr(1), index) || index < 0 || size_t(index) >= frames_.size())
            return Error("no frame " + words[0].substr(1));
        frameIndex = size_t(index);
        words.erase(words.begin());
        if (words.empty()) return Error("missing command after frame");
    }
    const std::string& command = words[0];
    // quit, frames and driver work with no frame at all; every command after this point needs one.
    if (command == "quit") {
        RequestQuit();
        return Ok("bye");
    }
    if (command == "frames") {
        std::string names;
        for (const auto& frame : frames_) names += " " + frame->Name();
        return Ok(std::to_string(frames_.size()) + names);
    }
    if (command == "driver") return RunDriverCommand(words);
    if (frames_.empty()) return Error("no frame is emulated");
    return RunFrameCommand(*frames_[frameIndex], words);
}

std::string ControlCommands::RunFrameCommand(FrameDevice& frame, const Words& words) {
    const std::string& command = words[0];
    // All finger commands share one handler, which tells them apart by the command word.
    if (command == "put" || command == "move" || command == "glide" || command == "lift" || command == "fingers")
        return Fingers(frame, words);
    if (command == "gesture" || command == "scenario" || command == "stop") return Play(frame, words);
    if (command == "wait" || command == "wait-scans") return Wait(frame, words);
    if (command == "fault") return Fault(frame, words);
    if (command == "sent" || command == "count") return Sent(frame, words);
    if (command == "status") return Status(frame);
    if (command == "unplug") {
        frame.Unplug();
        return Ok();
    }
    if (command == "replug") {
        std::string error;
        return frame.Replug(error) ? Ok() : Error(error);
    }
    if (command == "reset") {
        frame.Restart();
        return Ok();
    }
    // mute or hang with a wrong argument falls through to the unknown-command error rather than a
    // usage message.
    if ((command == "mute" || command == "hang") && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        // Picks the setter through a member pointer so both commands share one argument check.
        auto setter = command == "mute" ? &FrameDevice::SetMuted : &FrameDevice::SetHung;
        (frame.*setter)(words[1] == "on");
        return Ok();
    }
    if (command == "mode") {
        long mode;
        if (words.size() != 2 || !ParseInteger(words[1], mode) || mode < 0 || mode > 255) return Error("usage: mode N");
        frame.SetMode(uint8_t(mode));
        return Ok();
    }
    if (command == "set") {
        if (words.size() < 2) return Error("usage: set key=value ...");
        // Pairs are applied left to right and stop at the first failure; pairs before it in the
        // same line stay applied.
        for (size_t i = 1; i < words.size(); ++i) {
            const size_t equals = words[i].find('=');
            // ApplySetting may replace this text with its own reason.
            std::string error = "expects key=value";
            if (equals == std::string::npos ||
                !frame.ApplySetting(words[i].substr(0, equals), words[i].substr(equals + 1), error))
                return Error(error);
        }
        return Ok();
    }
    return Error("unknown command \"" + command + "\"");
}

std::string ControlCommands::Fingers(FrameDevice& frame, const Words& w) {
    const std::string& command = w[0];
    if (command == "fingers") {
        std::string text;
        // The set is read inside the edit callback. The reply is the finger count, then
        // id:x:y:diameter for each finger.
        frame.EditFingers([&](FingerSet& fingers, long) {
            const auto positions = fingers.Positions();
            text = std::to_string(positions.size());
            for (const FingerPosition& f : positions)
                text += " " + std::to_string(f.id) + ":" + FormatReal(f.x) + ":" + FormatReal(f.y) + ":" +
                        FormatReal(f.diameterMm);
        });
        return Ok(text);
    }
    long id;
    if (command == "lift") {
        if (w.size() != 2) return Error("usage: lift ID|all");
        if (w[1] == "all") {
            frame.EditFingers([](FingerSet& fingers, long) { fingers.LiftAll(); });
            return Ok();
        }
        if (!FingerId(w[1], id)) return Error("bad finger id \"" + w[1] + "\"");
        bool lifted = false;
        // Lift reports whether the id existed, which picks the reply.
        frame.EditFingers([&](FingerSet& fingers, long) { lifted = fingers.Lift(int(id)); });
        return lifted ? Ok() : Error("no finger " + w[1]);
    }
    double x, y, diameter = 0;
    long scans = 0;
    const bool glide = command == "glide";
    // One check for put, move and glide: an id, two positions and at most one more word.
    if (w.size() < 4 || w.size() > 5 || !FingerId(w[1], id) || !Position(w[2], x) || !Position(w[3], y))
        return Error(glide ? "usage: glide ID X Y SCANS" : "usage: " + command + " ID X Y [DIAMETER_MM]");
    // glide must have its scan count, so "glide ID X Y" passes the check above and fails here.
    if (glide && (w.size() != 5 || !ParseInteger(w[4], scans) || scans < 1 || scans > 10000000))
        return Error("usage: glide ID X Y SCANS");
    // diameter stays 0 when no fifth word is given.
    if (!glide && w.size() == 5 && (!ParseReal(w[4], diameter) || diameter < 1 || diameter > 200))
        return Error("diameter must be 1 to 200 mm");
    bool done = true;
    // Read before EditFingers, outside the callback.
    const double fallback = frame.DefaultFingerDiameter();
    frame.EditFingers([&](FingerSet& fingers, long) {
        // put falls back to the frame's default diameter and always succeeds. move passes the
        // given diameter, or 0, on to FingerSet. move and glide fail on an unknown id.
        if (command == "put")
            fingers.Put(int(id), x, y, diameter > 0 ? diameter : fallback);
        else if (command == "move")
            done = fingers.Move(int(id), x, y, diameter);
        else
            done = fingers.Glide(int(id), x, y, scans);
    });
    return done ? Ok() : Error("no finger " + w[1]);
}

std::string ControlCommands::Play(FrameDevice& frame, const Words& w) {
    if (w[0] == "stop") {
        // stop both ends playback and lifts every finger.
        frame.EditFingers([](FingerSet& fingers, long) {
            fingers.StopPlaying();
            fingers.LiftAll();
        });
        return Ok();
    }
    std::vector<TimedAction> actions;
    std::string error;
    const GestureFrame geometry = frame.Gesture();
    // scenario needs exactly one file word; otherwise the comma expression sets the error and
    // yields false. The gesture or scenario is built from the frame's geometry and scan rate.
    const bool built = w[0] == "gesture" ? BuildGesture(Words(w.begin() + 1, w.end()), geometry, actions, error)
                                         : (w.size() == 2 ? LoadScenarioFile(w[1], geometry.scanRate, actions, error)
                                                          : (error = "usage: scenario FILE", false));
    if (!built) return Error(error);
    // The actions are scheduled from the scan number that EditFingers passes in.
    frame.EditFingers([&](FingerSet& fingers, long nextScan) { fingers.Play(std::move(actions), nextScan); });
    return Ok();
}

std::string ControlCommands::Wait(FrameDevice& frame, const Words& w) {
    if (w[0] == "wait") {
        if (w.size() > 2) return Error("usage: wait [SECONDS]");
        // Returns once the frame no longer reports playback.
        return WaitFor(w, 1, [&] { return !frame.Status().playing; });
    }
    long count;
    if (w.size() < 2 || w.size() > 3 || !ParseInteger(w[1], count) || count < 0)
        return Error("usage: wait-scans N [SECONDS]");
    // The target counts from now: at 100 scans, "wait-scans 5" returns once the frame reaches 105.
    const long target = frame.Status().scans + count;
    return WaitFor(w, 2, [&] { return frame.Status().scans >= target; });
}

std::string ControlCommands::Fault(FrameDevice& frame, const Words& w) {
    if (w.size() == 2 && w[1] == "clear") {
        frame.ClearFaults();
        return Ok();
    }
    FaultKind kind;
    // Traffic defaults to all when no fourth word is given.
    Traffic traffic = Traffic::All;
    long count;
    if (w.size() < 3 || w.size() > 4 || !ParseFaultKind(w[1], kind) || !ParseInteger(w[2], count) || count < 1 ||
        count > 1000000 || (w.size() == 4 && !ParseTraffic(w[3], traffic)))
        return Error("usage: fault drop|repeat|reorder|checksum N [all|answers|scans] | fault clear");
    frame.ArmFault(kind, int(count), traffic);
    return Ok();
}

std::string ControlCommands::Sent(FrameDevice& frame, const Words& w) {
    // -1 means no id filter, which a bare "sent" keeps.
    long identifier = -1;
    if (w[0] == "count") {
        if (w.size() != 2 || !ParseInteger(w[1], identifier) || identifier < 0 || identifier > 255)
            return Error("usage: count ID");
    } else if (w.size() == 2 && w[1] == "clear") {
        frame.ClearHostRequests();
        return Ok();
    } else if (w.size() > 2 ||
               (w.size() == 2 && (!ParseInteger(w[1], identifier) || identifier < 0 || identifier > 255))) {
        return Error("usage: sent [ID|clear]");
    }
    // A request matches when there is no filter, or when it is an output report whose second byte
    // equals the wanted id.
    auto wanted = [&](const HostRequest& r) {
        return identifier < 0 ||
               (r.report.size() > 1 && r.report[0] == protocol::kOutputReportId && r.report[1] == identifier);
    };
    // One snapshot serves both the count and the list, so they agree.
    const auto requests = frame.HostRequests();
    const long count = std::count_if(requests.begin(), requests.end(), wanted);
    if (w[0] == "count") return Ok(std::to_string(count));
    // The reply is the match count, then each matching request in recorded order.
    std::string text = std::to_string(count);
    for (const HostRequest& r : requests)
        if (wanted(r)) text += " " + RequestText(r.report);
    return Ok(text);
}

std::string ControlCommands::Status(FrameDevice& frame) {
    const FrameStatus s = frame.Status();
    auto flag = [](bool on) { return on ? "1" : "0"; };
    // faults is quoted unless it is exactly "none".
    return Ok("name=" + frame.Name() + " plugged=" + flag(s.plugged) + " connections=" + std::to_string(s.connections) +
              " mode=" + std::to_string(s.mode) + " sleeping=" + flag(s.sleeping) + " watchdog=" + flag(s.watchdogOn) +
              " feeds=" + std::to_string(s.feeds) + " missed=" + std::to_string(s.missedFeeds) +
              " scans=" + std::to_string(s.scans) + " restarts=" + std::to_string(s.restarts) +
              " fingers=" + std::to_string(s.fingers) + " playing=" + flag(s.playing) + " muted=" + flag(s.muted) +
              " hung=" + flag(s.hung) + " faults=" + (s.faults == "none" ? s.faults : "\"" + s.faults + "\""));
}

std::string ControlCommands::RunDriverCommand(const Words& w) {
    // Every driver command needs an emulated driver device.
    if (driver_ == nullptr) return Error("no driver device is emulated");
    if (w.size() == 1) {
        // A bare "driver" reports the kept line count and the ignored-report count.
        return Ok("lines=" + std::to_string(driver_->Lines().size()) +
                  " ignored=" + std::to_string(driver_->Ignored()));
    }
    if (w.size() == 2 && w[1] == "clear") {
        driver_->ClearLines();
        return Ok();
    }
    if (w.size() == 2 && w[1] == "last") {
        const auto lines = driver_->Lines();
        // "last" returns the most recently kept decoded line.
        return lines.empty() ? Error("no report yet") : Ok(lines.back());
    }
    return Error("usage: driver [last|clear]");
}

}  // namespace skyplate::emulator
