#pragma once
// The fingers on an emulated frame: placed, moved and lifted by the control channel, or driven by
// timelines (scenario files and built-in gestures) that count time in scans. Positions are screen
// coordinates, 0..1 across and down the active area; diameters are millimetres.
//
// Not thread-safe; the emulated frame guards it with its lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace skyplate::emulator {

struct FingerPosition {
    int id = 0;
    double x = 0;
    double y = 0;
    double diameterMm = 0;
};

// One step of a timeline. Scans count from the timeline's start.
struct TimedAction {
    enum class Op { Down, Move, Glide, Up };
    long scan = 0;
    Op op = Op::Down;
    int id = 0;
    double x = 0;
    double y = 0;
    double diameterMm = 0;  // Down only; 0 = the frame's default
    long glideScans = 0;    // Glide only: scans from the finger's position to (x, y)
};

class FingerSet {
public:
    void Put(int id, double x, double y, double diameterMm);
    // False when no such finger is down. A diameter of 0 keeps the finger's own.
    bool Move(int id, double x, double y, double diameterMm = 0);
    bool Glide(int id, double x, double y, long scans);
    bool Lift(int id);
    void LiftAll() { fingers_.clear(); }

    // Starts a timeline at the given scan; several may run at once.
    void Play(std::vector<TimedAction> actions, long startScan);
    // A timeline still runs or a finger still glides.
    bool Playing() const;
    void StopPlaying() { timelines_.clear(); }

    // Runs the timelines' actions due at this scan and moves gliding fingers; call once per scan.
    void Advance(long scan, double defaultDiameterMm);
    std::vector<FingerPosition> Positions() const;

private:
    struct Finger {
        FingerPosition at;
        bool gliding = false;
        double fromX = 0, fromY = 0, toX = 0, toY = 0;
        long glideStart = 0, glideScans = 0;
    };
    struct Timeline {
        std::vector<TimedAction> actions;  // ordered by scan
        size_t next = 0;
        long startScan = 0;
    };
    void Run(const TimedAction& action, long scan, double defaultDiameterMm);

    std::map<int, Finger> fingers_;
    std::vector<Timeline> timelines_;
    long scan_ = 0;  // the scan of the last Advance
};

}  // namespace skyplate::emulator
