#pragma once
// The service's two touch outputs as their users receive them: TUIO through oscdump (liblo-tools), a
// real OSC client, whose output is read back; and the XML touch stream through a TCP client of ours.
// Both give the same thing: one TouchFrame per output dispatch.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/rig/RigProcess.h"

namespace skyplate::rig {

struct TouchPoint {
    int id = -1;
    float x = 0;
    float y = 0;
};

// How far a touch is from (x, y), in screen units.
double Distance(const TouchPoint& touch, double x, double y);

// One dispatch: the "set" touches, the "alive" identifiers and the frame sequence number.
struct TouchFrame {
    int fseq = -1;
    std::vector<TouchPoint> touches;
    std::vector<int> alive;
};

// Every identifier's positions, in the order the frames carried them.
std::map<int, std::vector<TouchPoint>> TracksById(const std::vector<TouchFrame>& frames);

// oscdump listening on UDP 3333, its lines in a file.
class OscdumpTrace {
public:
    explicit OscdumpTrace(const std::string& scratchFolder);
    // oscdump is up once the first bundle shows in its output (the service sends one every 10 ms).
    bool WaitForFirstBundle(unsigned timeoutMs = 10000);
    // The bundles seen so far; lines that are no TUIO cursor message are counted as foreign.
    std::vector<TouchFrame> Frames() const;
    size_t ForeignLines() const;

private:
    std::string file_;
    std::unique_ptr<ChildProcess> process_;
};

// One connection to the XML touch stream on 127.0.0.1:3000.
class XmlStreamClient {
public:
    // A receive buffer size other than 0 is set before connecting (a client that stops reading then
    // fills up soon).
    explicit XmlStreamClient(int receiveBufferBytes = 0);
    ~XmlStreamClient();
    XmlStreamClient(const XmlStreamClient&) = delete;
    XmlStreamClient& operator=(const XmlStreamClient&) = delete;

    bool Connected() const { return fd_ >= 0; }
    // Reads what arrives within timeoutMs (at least one pass over what is already there) and parses every
    // whole packet. False once the service has closed the connection.
    bool Poll(unsigned timeoutMs);
    // Polls until a frame satisfies the condition or timeoutMs passed.
    bool PollUntil(const std::function<bool(const TouchFrame&)>& condition, unsigned timeoutMs);
    const std::vector<TouchFrame>& Frames() const { return frames_; }
    void ForgetFrames() { frames_.clear(); }
    size_t Packets() const { return packets_; }
    // Packets that did not hold a whole OSCPACKET element.
    size_t BrokenPackets() const { return broken_; }

private:
    void Parse(const std::string& packet);

    int fd_ = -1;
    std::string pending_;
    std::vector<TouchFrame> frames_;
    size_t packets_ = 0;
    size_t broken_ = 0;
};

}  // namespace skyplate::rig
