/*
 * Turns a decoded frame health report into findings, a verdict and printable text or JSON.
 * FindingsOf walks both LED rows once per wanted state, grouping the positions of one row in one
 * state into a Finding placed on the edge where that fault is looked for. Verdict turns those
 * findings into sentences, optionally through a translation hook. ReportText and ReportJson print
 * every figure of the report, then the same findings and the verdict. Nothing here keeps state
 * between calls.
 */
#include "SkyPlateFrame/health/FrameHealthView.h"

#include <cstdio>

namespace skyplate::frame::health {

namespace {

using protocol::FrameHealthReport;

// The translation used when the caller passes none: each pattern comes back unchanged, so the
// verdict stays in English.
const char* Same(const char* pattern) { return pattern; }

// The pattern takes the count for %d first and the edge name for %s second, so any translated
// pattern must keep them in that order.
std::string Format(const char* pattern, int count, const char* edge) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, count, edge);
    return text;
}

// Where to look for a finding: dead LEDs are on the LEDs' edge, beams that do not arrive at the receivers'.
Edge EdgeOf(BeamState state, bool xRow) {
    // Only dead LEDs are looked for at the LED end. Blocked, learned-blocked and intermittent
    // beams all point to the receivers' edge, so a learned-blocked X beam gives Top.
    const bool atLeds = state == BeamState::Dead;
    if (xRow) return atLeds ? Edge::Bottom : Edge::Top;
    return atLeds ? Edge::Left : Edge::Right;
}

// Gathers the positions of one row whose state byte reads as `wanted`, in ascending order. A row
// with none adds no Finding, so a Finding never carries an empty position list.
void Collect(const std::vector<uint8_t>& row, bool xRow, BeamState wanted, std::vector<Finding>& findings) {
    Finding finding{wanted, xRow, {}, EdgeOf(wanted, xRow)};
    for (size_t i = 0; i < row.size(); ++i)
        if (StateOf(row[i]) == wanted) finding.positions.push_back(int(i));
    if (!finding.positions.empty()) findings.push_back(finding);
}

// The sentence of one finding: "%d ... on the %s edge ...", for one LED or several.
const char* PatternOf(BeamState state, bool one) {
    // Picks the singular or plural sentence. Lit has no sentence and yields an empty pattern, but
    // FindingsOf never collects lit beams.
    switch (state) {
        case BeamState::Dead:
            return one ? "%d LED on the %s edge sends no light - the frame needs service there"
                       : "%d LEDs on the %s edge send no light - the frame needs service there";
        case BeamState::LearnedBlocked:
            return one ? "%d receiver on the %s edge blocked for good (masked) - clean the bezel there"
                       : "%d receivers on the %s edge blocked for good (masked) - clean the bezel there";
        case BeamState::Blocked:
            return one ? "%d receiver on the %s edge blocked - clean the bezel there"
                       : "%d receivers on the %s edge blocked - clean the bezel there";
        case BeamState::Intermittent:
            return one ? "%d receiver on the %s edge flickers - check for sunlight or a loose bezel there"
                       : "%d receivers on the %s edge flicker - check for sunlight or a loose bezel there";
        case BeamState::Lit:
            break;
    }
    return "";
}

// Puts a backslash before each quote and backslash, so the frame name and verdict can sit inside
// JSON string literals.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Three significant digits: 99.54 prints as 99.5 and 1234 as 1.23e+03.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

}  // namespace

const char* StateName(BeamState state) {
    // Looked up by the state's numeric value, so this order has to match BeamState's.
    static const char* const names[] = {"lit", "intermittent", "blocked", "learned-blocked", "dead"};
    return names[static_cast<int>(state)];
}

const char* EdgeName(Edge edge) {
    // Same order as the Edge enum: Top, Bottom, Left, Right.
    static const char* const names[] = {"top", "bottom", "left", "right"};
    return names[static_cast<int>(edge)];
}

std::vector<Finding> FindingsOf(const FrameHealthReport& report) {
    std::vector<Finding> findings;
    // Severity order comes from this list of states, not from the rows, so a dead Y LED is listed
    // before learned-blocked X beams.
    std::vector<BeamState> wanted = {BeamState::Dead, BeamState::LearnedBlocked};
    // Plain blocked beams count only while no touch is down, since a finger blocks beams the same
    // way. Dead and learned-blocked ones are reported regardless.
    if (report.touchesNow == 0) wanted.push_back(BeamState::Blocked);
    wanted.push_back(BeamState::Intermittent);
    for (BeamState state : wanted) {
        // The X row comes before the Y row for each state, so each state yields at most two
        // findings.
        Collect(report.ledsX, true, state, findings);
        Collect(report.ledsY, false, state, findings);
    }
    return findings;
}

std::string Verdict(const FrameHealthReport& report, Translate translate) {
    if (!translate) translate = Same;
    // A frame that is not armed or has no scans gets this sentence alone, even when its rows would
    // show findings.
    if (!report.armed || report.scans == 0) return translate("No scans from this frame - check its cable and the service");
    std::string verdict;
    for (const Finding& f : FindingsOf(report)) {
        if (!verdict.empty()) verdict += "; ";
        const int count = int(f.positions.size());
        // The edge name is translated as well before it fills the %s of the translated pattern.
        verdict += Format(translate(PatternOf(f.state, count == 1)), count, translate(EdgeName(f.edge)));
    }
    // With no findings, every beam is lit or blocked only while a touch is down.
    return verdict.empty() ? translate("Every LED and receiver works") : verdict;
}

// Expects ascending positions, as Collect makes them. For {3,4,5,9}, j runs from 0 to 2 to give
// "3-5", and then ", 9" is added.
std::string PositionText(const std::vector<int>& positions) {
    std::string text;
    for (size_t i = 0; i < positions.size();) {
        size_t j = i;
        while (j + 1 < positions.size() && positions[j + 1] == positions[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(positions[i]);
        if (j > i) text += "-" + std::to_string(positions[j]);
        i = j + 1;
    }
    return text;
}

std::string ReportText(const std::string& frame, const FrameHealthReport& r) {
    std::string text = "Frame " + frame + (r.armed ? "" : " (not scanning)") + "\n";
    text += "  scans per second: " + Number(r.scansPerSecond) + " (last second), " +
            Number(r.scansPerSecondSinceArming) + " (since arming); scans " + std::to_string(r.scans) +
            "; last scan " + (r.secondsSinceLastScan < 0 ? std::string("never") : Number(r.secondsSinceLastScan) + " s ago") +
            "\n";
    text += "  LEDs " + std::to_string(r.ledsX.size()) + " x " + std::to_string(r.ledsY.size()) + ", masked " +
            std::to_string(r.maskedLeds) + ", straight beam never arrived " + std::to_string(r.straightNeverArrived) +
            ", oblique coverage " + Number(100.0 * r.obliqueCoverage) + " %\n";
    text += "  link: reassembly failures " + std::to_string(r.reassemblyFailures) + ", checksum failures " +
            std::to_string(r.checksumFailures) + ", short reports " + std::to_string(r.shortReports) + "\n";
    text += "  watchdog feeds " + std::to_string(r.watchdogFeeds) + ", frame resets " + std::to_string(r.frameResets) +
            ", session restarts " + std::to_string(r.sessionRestarts) + "\n";
    text += "  touches now " + std::to_string(r.touchesNow) + ", in the last minute " +
            std::to_string(r.touchesPerMinute) + "\n";
    for (const Finding& f : FindingsOf(r))
        text += std::string("  ") + StateName(f.state) + " " + (f.xRow ? "x" : "y") + " (" + EdgeName(f.edge) +
                " edge): " + PositionText(f.positions) + "\n";
    // This is always the English verdict, since no translation is passed.
    text += "  verdict: " + Verdict(r) + "\n";
    return text;
}

std::string ReportJson(const std::string& frame, const FrameHealthReport& r) {
    std::string json = "{\"frame\":\"" + Escaped(frame) + "\",\"armed\":" + (r.armed ? "true" : "false");
    // Appends one ,"name":value pair with the value written as given, so string values must arrive
    // already quoted.
    const auto field = [&json](const char* name, const std::string& value) {
        json += std::string(",\"") + name + "\":" + value;
    };
    field("scans_per_second", Number(r.scansPerSecond));
    field("scans_per_second_since_arming", Number(r.scansPerSecondSinceArming));
    field("scans", std::to_string(r.scans));
    // JSON null stands for no scan yet, matching "never" in ReportText.
    field("seconds_since_last_scan", r.secondsSinceLastScan < 0 ? "null" : Number(r.secondsSinceLastScan));
    field("leds_x", std::to_string(r.ledsX.size()));
    field("leds_y", std::to_string(r.ledsY.size()));
    field("masked_leds", std::to_string(r.maskedLeds));
    field("straight_never_arrived", std::to_string(r.straightNeverArrived));
    field("oblique_coverage", Number(r.obliqueCoverage));
    field("reassembly_failures", std::to_string(r.reassemblyFailures));
    field("checksum_failures", std::to_string(r.checksumFailures));
    field("short_reports", std::to_string(r.shortReports));
    field("watchdog_feeds", std::to_string(r.watchdogFeeds));
    field("frame_resets", std::to_string(r.frameResets));
    field("session_restarts", std::to_string(r.sessionRestarts));
    field("touches_now", std::to_string(r.touchesNow));
    field("touches_per_minute", std::to_string(r.touchesPerMinute));
    std::string findings;
    for (const Finding& f : FindingsOf(r)) {
        std::string positions;
        // Positions go out as a plain number list, not as the ranges of PositionText.
        for (int p : f.positions) positions += (positions.empty() ? "" : ",") + std::to_string(p);
        findings += std::string(findings.empty() ? "" : ",") + "{\"state\":\"" + StateName(f.state) + "\",\"row\":\"" +
                    (f.xRow ? "x" : "y") + "\",\"edge\":\"" + EdgeName(f.edge) + "\",\"positions\":[" + positions + "]}";
    }
    field("findings", "[" + findings + "]");
    field("verdict", "\"" + Escaped(Verdict(r)) + "\"");
    return json + "}";
}

}  // namespace skyplate::frame::health
