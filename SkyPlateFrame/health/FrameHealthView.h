#pragma once
// How a frame's health report reads to a person: each LED's straight beam as lit, intermittent, blocked,
// learned as blocked or dead, placed on the frame's edges, and a plain-language verdict. No toolkit: the
// Frame Health window draws it, the builder's /Health verb prints it.
//
// Edges: the X row's LEDs sit along the bottom edge and their receivers along the top edge; the Y row's
// LEDs along the left edge and their receivers along the right edge. A beam that does not arrive while its
// LED still reaches other receivers obliquely is blocked at the receiver's end.
#include <string>
#include <vector>

#include "Protocol/FrameHealthReport.h"

namespace skyplate::frame::health {

using protocol::BeamState;
using protocol::kBlockedShare;
using protocol::kLitShare;
using protocol::StateOf;

const char* StateName(BeamState state);  // "lit", "intermittent", "blocked", "learned-blocked", "dead"

enum class Edge { Top, Bottom, Left, Right };
const char* EdgeName(Edge edge);  // "top", ...

// One thing the installer should know: `count` LEDs (positions in `positions`) of one row in one state.
struct Finding {
    BeamState state;
    bool xRow;                   // X row (top and bottom edges) or Y row (left and right)
    std::vector<int> positions;  // LED positions along the row, from 0
    Edge edge;                   // where to look: receivers for blocked beams, LEDs for dead ones
};

// What is wrong, worst first: dead LEDs, learned-blocked and blocked beams (blocked ones only while no
// touch is down, as a finger blocks beams too), intermittent ones.
std::vector<Finding> FindingsOf(const protocol::FrameHealthReport& report);

// The verdict in English; `translate` turns each sentence pattern into the reader's language (the window
// passes the toolkit's translation; patterns carry %d for the count and %s for the edge).
using Translate = const char* (*)(const char* pattern);
std::string Verdict(const protocol::FrameHealthReport& report, Translate translate = nullptr);

// Ranges of positions as text: "3-5, 9".
std::string PositionText(const std::vector<int>& positions);

// The report as the builder prints it for one frame: text lines, or one JSON object.
std::string ReportText(const std::string& frame, const protocol::FrameHealthReport& report);
std::string ReportJson(const std::string& frame, const protocol::FrameHealthReport& report);

}  // namespace skyplate::frame::health
