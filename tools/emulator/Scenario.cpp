/*
 * Turns scenario text and gesture words into TimedAction timelines whose times are scan numbers,
 * converting milliseconds with the frame's scan rate. ParseScenario splits the text into lines,
 * drops '#' comments and blank lines, and hands each line to ScenarioLine. ScenarioLine either
 * reads one finger action, or for "gesture" calls BuildGesture and shifts that gesture's actions
 * to the line's time. BuildGesture picks a builder by the first word, and each builder starts its
 * own timeline at scan 0 and reads its numbers through NumberReader, so every bad word yields a
 * message naming it. Results reach the caller's vector only when everything parsed, so a failure
 * leaves it as it was.
 */
#include "tools/emulator/Scenario.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "tools/emulator/TextFields.h"

namespace skyplate::emulator {

namespace {

using Op = TimedAction::Op;
using Words = std::vector<std::string>;

constexpr int kCornerHoldScans = 500;  // what the core library asks for before it calls for calibration
// Scripted ids stay within 0..999, below kGestureFingerId (1000), so a scenario or control finger
// never shares an id with a gesture finger; pinch also takes 1001.
constexpr int kMaxScriptedId = 999;

// Reads words[first..] as numbers into the given fields: "x"/"y" positions 0..1, "id" finger ids,
// "mm" diameters, "n" counts; false with a message naming the bad word.
struct NumberReader {
    // Both members are references: the reader reads the caller's words and writes its messages
    // straight into the caller's error string, so it must not outlive either.
    const Words& words;
    std::string& error;

    bool Position(size_t i, double& value) const { return Real(i, 0.0, 1.0, value, "a position from 0 to 1"); }
    bool Diameter(size_t i, double& value) const { return Real(i, 1.0, 200.0, value, "a diameter from 1 to 200 mm"); }
    // Goes through ParseInteger, so a word such as 0x10 counts as 16; both ends of the range are
    // inclusive.
    bool Count(size_t i, long low, long high, long& value) const {
        if (i < words.size() && ParseInteger(words[i], value) && value >= low && value <= high) return true;
        error = Bad(i, "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
        return false;
    }
    bool Real(size_t i, double low, double high, double& value, const char* what) const {
        if (i < words.size() && ParseReal(words[i], value) && value >= low && value <= high) return true;
        error = Bad(i, what);
        return false;
    }
    // Quotes the bad word, or says "missing" when the index lies past the last word: for "tap 0.5"
    // index 2 gives "missing a position from 0 to 1".
    std::string Bad(size_t i, const std::string& what) const {
        return i < words.size() ? "\"" + words[i] + "\" is not " + what : "missing " + what;
    }
};

// Rounds to the nearest scan, halves away from zero: 80 ms at 100 scans/s is 8 scans, 150 ms at 10
// scans/s is 1.5 and becomes 2.
long ScansOf(double milliseconds, int scanRate) { return std::lround(milliseconds * scanRate / 1000.0); }

TimedAction Action(long scan, Op op, int id, double x = 0, double y = 0) {
    TimedAction action;
    action.scan = scan;
    action.op = op;
    action.id = id;
    action.x = x;
    action.y = y;
    return action;
}

TimedAction GlideAction(long scan, int id, double x, double y, long scans) {
    TimedAction action = Action(scan, Op::Glide, id, x, y);
    action.glideScans = scans;
    return action;
}

// A tap lasts about 80 ms and a double tap's pause about 150 ms, whatever the scan rate, so that both
// taps fall within the host's double-click delay; never less than two scans so that the host sees them.
long TapScans(const GestureFrame& f) { return std::max(2L, ScansOf(80, f.scanRate)); }
// At 100 scans/s a tap holds 8 scans and the pause lasts 15; at 10 scans/s both would round below
// 2 and become 2.
long PauseScans(const GestureFrame& f) { return std::max(2L, ScansOf(150, f.scanRate)); }

void AddTap(std::vector<TimedAction>& a, long at, double x, double y, const GestureFrame& f) {
    a.push_back(Action(at, Op::Down, kGestureFingerId, x, y));
    a.push_back(Action(at + TapScans(f), Op::Up, kGestureFingerId));
}

bool Tap(const Words& w, const GestureFrame& f, std::vector<TimedAction>& a, std::string& e, int taps) {
    NumberReader r{w, e};
    double x, y;
    if (!r.Position(1, x) || !r.Position(2, y)) return false;
    // Each tap starts one tap plus one pause after the one before: at 100 scans/s a double tap
    // goes down at scans 0 and 23 and up at 8 and 31.
    for (int i = 0; i < taps; ++i) AddTap(a, i * (TapScans(f) + PauseScans(f)), x, y, f);
    return true;
}

bool Drag(const Words& w, const GestureFrame& f, std::vector<TimedAction>& a, std::string& e) {
    NumberReader r{w, e};
    double x1, y1, x2, y2;
    // The 500 ms default is set before the words are read so that an optional sixth word can
    // replace it; at 100 scans/s it is 50 scans.
    long scans = std::max(1L, ScansOf(500, f.scanRate));
    if (!r.Position(1, x1) || !r.Position(2, y1) || !r.Position(3, x2) || !r.Position(4, y2)) return false;
    if (w.size() > 5 && !r.Count(5, 1, 100000, scans)) return false;
    const long settle = TapScans(f);  // the host finds the touch before it moves
    a.push_back(Action(0, Op::Down, kGestureFingerId, x1, y1));
    a.push_back(GlideAction(settle, kGestureFingerId, x2, y2, scans));
    // With the defaults at 100 scans/s: down at 0, glide from scan 8 over 50 scans, up at 66, so
    // the finger rests one tap length at each end.
    a.push_back(Action(settle + scans + settle, Op::Up, kGestureFingerId));
    return true;
}

// Two fingers, ids kGestureFingerId and the next, on row cy, placed on either side of cx; from and
// to are their spacings before and after the glide, so from < to spreads them and from > to
// pinches. With cx 0.5 and the defaults they start at 0.45 and 0.55 and end at 0.35 and 0.65.
// Clamping into 0..1 near an edge makes the pair asymmetric.
bool Pinch(const Words& w, const GestureFrame& f, std::vector<TimedAction>& a, std::string& e) {
    NumberReader r{w, e};
    double cx, cy, from = 0.1, to = 0.3;
    long scans = std::max(1L, ScansOf(500, f.scanRate));
    if (!r.Position(1, cx) || !r.Position(2, cy)) return false;
    if (w.size() > 3 && !r.Position(3, from)) return false;
    if (w.size() > 4 && !r.Position(4, to)) return false;
    if (w.size() > 5 && !r.Count(5, 1, 100000, scans)) return false;
    const long settle = TapScans(f);
    for (int side = 0; side < 2; ++side) {
        const int id = kGestureFingerId + side;
        const double sign = side == 0 ? -1.0 : 1.0;
        auto clamp = [](double v) { return std::min(1.0, std::max(0.0, v)); };
        a.push_back(Action(0, Op::Down, id, clamp(cx + sign * from / 2), cy));
        a.push_back(GlideAction(settle, id, clamp(cx + sign * to / 2), cy, scans));
        a.push_back(Action(settle + scans + settle, Op::Up, id));
    }
    return true;
}

bool Hold(const Words& w, std::vector<TimedAction>& a, std::string& e) {
    NumberReader r{w, e};
    double x, y;
    long scans;
    // The hold length is a count of scans from 1 to 10,000,000, not milliseconds like scenario
    // times.
    if (!r.Position(1, x) || !r.Position(2, y) || !r.Count(3, 1, 10000000, scans)) return false;
    a.push_back(Action(0, Op::Down, kGestureFingerId, x, y));
    a.push_back(Action(scans, Op::Up, kGestureFingerId));
    return true;
}

// One touch held still in the bottom-right corner, as a person asks for calibration: the core library
// wants the single blob within three LED pitches of the corner, virtual edge LEDs included, so the
// finger sits half a pitch inside the last physical LED on both rows.
bool Corner(const GestureFrame& f, std::vector<TimedAction>& a) {
    // With 32 LEDs on the X row x is 1 - 0.5/32 = 0.984375; when the LED count is 0 the fixed 0.99
    // stands in.
    const double x = f.ledsX > 0 ? 1.0 - 0.5 / f.ledsX : 0.99;
    const double y = f.ledsY > 0 ? 1.0 - 0.5 / f.ledsY : 0.99;
    a.push_back(Action(0, Op::Down, kGestureFingerId, x, y));
    a.push_back(Action(kCornerHoldScans, Op::Up, kGestureFingerId));
    return true;
}

bool ScenarioLine(const Words& w, int scanRate, std::vector<TimedAction>& actions, std::string& e) {
    NumberReader r{w, e};
    double ms;
    if (!r.Real(0, 0, 1e9, ms, "a time in milliseconds")) return false;
    // The time becomes an absolute scan: 1500 ms at 100 scans/s is scan 150.
    const long at = ScansOf(ms, scanRate);
    if (w.size() < 2) {
        e = "missing action after the time";
        return false;
    }
    const std::string& op = w[1];
    if (op == "gesture") {
        std::vector<TimedAction> gesture;
        // The nested gesture gets the scan rate only, with LED counts 0, so "corner" here uses
        // 0.99; its actions, timed from 0, are then moved to this line's scan.
        if (!BuildGesture(Words(w.begin() + 2, w.end()), {scanRate, 0, 0}, gesture, e)) return false;
        for (TimedAction& action : gesture) action.scan += at;
        actions.insert(actions.end(), gesture.begin(), gesture.end());
        return true;
    }
    long id;
    // The id is read before the action name is checked, so a line with an unknown action and a bad
    // id reports the id.
    if (!r.Count(2, 0, kMaxScriptedId, id)) return false;
    // Starts as Up; the branches below change op for the other actions, and "up" needs nothing
    // more.
    TimedAction action = Action(at, Op::Up, int(id));
    // Most words each action takes: time, action, id, then x y, then a diameter or a duration.
    const size_t most = op == "up" ? 3 : op == "move" ? 5 : (op == "down" || op == "glide") ? 6 : 0;
    if (most == 0) {
        e = "unknown action \"" + op + "\"";
        return false;
    }
    if (w.size() > most) {
        e = "too many words";
        return false;
    }
    // Every action but "up" needs both x and y, so "100 move 3 0.5" fails on the missing y.
    if (op != "up" && (!r.Position(3, action.x) || !r.Position(4, action.y))) return false;
    if (op == "down") {
        action.op = Op::Down;
        // The diameter is optional, 1 to 200 mm; without it diameterMm keeps its default.
        if (w.size() > 5 && !r.Diameter(5, action.diameterMm)) return false;
    } else if (op == "move") {
        action.op = Op::Move;
    } else if (op == "glide") {
        double duration;
        // The duration is required and converted like the time; anything under half a scan still
        // glides over one scan.
        if (!r.Real(5, 0, 1e9, duration, "a duration in milliseconds")) return false;
        action.op = Op::Glide;
        action.glideScans = std::max(1L, ScansOf(duration, scanRate));
    }
    actions.push_back(action);
    return true;
}

}  // namespace

// Builds into a local vector and replaces the caller's actions only when the builder succeeded; an
// empty word list reports "missing gesture name".
bool BuildGesture(const Words& words, const GestureFrame& frame, std::vector<TimedAction>& actions,
                  std::string& error) {
    std::vector<TimedAction> built;
    bool ok = false;
    const std::string name = words.empty() ? "" : words[0];
    if (name == "tap")
        ok = Tap(words, frame, built, error, 1);
    else if (name == "doubletap")
        ok = Tap(words, frame, built, error, 2);
    else if (name == "drag")
        ok = Drag(words, frame, built, error);
    else if (name == "pinch")
        ok = Pinch(words, frame, built, error);
    else if (name == "hold")
        ok = Hold(words, built, error);
    else if (name == "corner")
        ok = Corner(frame, built);
    else
        error = name.empty() ? "missing gesture name" : "unknown gesture \"" + name + "\"";
    if (ok) actions = std::move(built);
    return ok;
}

bool ParseScenario(const std::string& text, int scanRate, std::vector<TimedAction>& actions, std::string& error) {
    std::vector<TimedAction> parsed;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Everything from the first '#' is dropped, even mid-line; a line left blank is skipped
        // but still counted, so reported numbers match the file.
        const std::string content = Trim(line.substr(0, line.find('#')));
        if (content.empty()) continue;
        std::string problem;
        if (!ScenarioLine(SplitWords(content), scanRate, parsed, problem)) {
            error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
    }
    // Actions stay in line order, not sorted by scan, and replace the caller's vector only after
    // every line passed.
    actions = std::move(parsed);
    return true;
}

bool LoadScenarioFile(const std::string& path, int scanRate, std::vector<TimedAction>& actions, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read scenario file \"" + path + "\"";
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    if (!ParseScenario(text.str(), scanRate, actions, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace skyplate::emulator
