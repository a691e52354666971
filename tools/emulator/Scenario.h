#pragma once
// Scripted fingers: scenario files and the built-in gestures, both turned into timelines of finger
// actions counted in scans (see Fingers.h). The README describes the file format and the gestures.
#include <string>
#include <vector>

#include "tools/emulator/Fingers.h"

namespace skyplate::emulator {

// What a gesture needs to know of the frame: the scan rate (gesture timings are scans, but a double
// tap must fit the host's double-click delay in milliseconds) and the LED counts (the calibration
// corner lies within three LED pitches of the bottom-right corner).
struct GestureFrame {
    int scanRate = 100;
    int ledsX = 0;
    int ledsY = 0;
};

// A scenario file's text; times in milliseconds become scans at scanRate. False with "line N: ..." for
// the first bad line.
bool ParseScenario(const std::string& text, int scanRate, std::vector<TimedAction>& actions, std::string& error);
bool LoadScenarioFile(const std::string& path, int scanRate, std::vector<TimedAction>& actions, std::string& error);

// A gesture from its words ("tap 0.5 0.5", "drag 0.2 0.5 0.8 0.5 60", "corner", ...).
bool BuildGesture(const std::vector<std::string>& words, const GestureFrame& frame, std::vector<TimedAction>& actions,
                  std::string& error);

// The finger ids that gestures use, apart from those the control channel and scenario files use.
constexpr int kGestureFingerId = 1000;

}  // namespace skyplate::emulator
