#pragma once
// The service's two touch outputs as their users receive them: TUIO through oscdump (liblo-tools), a
// real OSC client whose output is read back, and the XML touch stream through a TCP client. Both give
// the same thing: one TouchFrame per output dispatch; both also give their raw lines or packets.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

namespace skyplate::tests {

constexpr int kTuioPort = 3333;
constexpr int kXmlStreamPort = 3000;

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
// Whether any touch of any frame is closer than within to (x, y).
bool AnyTouchNear(const std::vector<TouchFrame>& frames, double x, double y, double within);

// oscdump listening on a UDP port, its lines in a file of its own.
class OscdumpReader {
public:
    explicit OscdumpReader(int port = kTuioPort);
    bool Running() { return process_->Running(); }
    // oscdump is up once the first bundle shows in its output (the service sends one every 10 ms).
    bool WaitForFirstBundle(unsigned timeoutMs = 10000);
    // Every bundle seen so far; lines that are no TUIO cursor message are counted as foreign.
    std::vector<TouchFrame> Frames() const;
    size_t ForeignLines() const;

    // Read one after the other: the next line without its time tag ("/tuio/2Dcur si \"fseq\" 3"),
    // empty when none came within timeoutMs.
    std::string ReadLine(unsigned timeoutMs);
    // The lines of the next whole bundle, up to and including its fseq message; empty when none came.
    std::vector<std::string> ReadBundle(unsigned timeoutMs = 2000);
    // Throws away every line that arrives until none came for quietMs.
    void Drain(unsigned quietMs);

private:
    TempFolder scratch_;
    std::string file_;
    std::unique_ptr<ChildProcess> process_;
    size_t consumed_ = 0;  // bytes of the file that ReadLine has handed out
};

// One connection to the XML touch stream.
class XmlStreamClient {
public:
    // Connects to 127.0.0.1:3000. A receive buffer size other than 0 is set before connecting (a client
    // that stops reading then fills up soon).
    explicit XmlStreamClient(int receiveBufferBytes = 0);
    XmlStreamClient(const std::string& address, int port, int receiveBufferBytes = 0);
    ~XmlStreamClient();
    XmlStreamClient(const XmlStreamClient&) = delete;
    XmlStreamClient& operator=(const XmlStreamClient&) = delete;

    bool Connected() const { return fd_ >= 0; }
    void Close();

    // Raw: the next packet without its zero byte; empty when nothing whole came within timeoutMs.
    std::string ReadPacket(unsigned timeoutMs);

    // Parsed: reads what arrives within timeoutMs (at least one pass over what is already there) and
    // parses every whole packet. False once the service has closed the connection.
    bool Poll(unsigned timeoutMs);
    // Polls until a frame satisfies the condition or timeoutMs passed.
    bool PollUntil(const std::function<bool(const TouchFrame&)>& condition, unsigned timeoutMs);
    const std::vector<TouchFrame>& Frames() const { return frames_; }
    void ForgetFrames() { frames_.clear(); }
    size_t Packets() const { return packets_; }
    // Packets that did not hold a whole OSCPACKET element.
    size_t BrokenPackets() const { return broken_; }

private:
    // Receives once within timeoutMs; false when the peer closed or nothing came.
    bool ReceiveSome(int timeoutMs, bool& open);
    void Parse(const std::string& packet);

    int fd_ = -1;
    std::string pending_;
    std::vector<TouchFrame> frames_;
    size_t packets_ = 0;
    size_t broken_ = 0;
};

}  // namespace skyplate::tests
