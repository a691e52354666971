/*
 * Reads touch data in the two forms the service sends it and turns both into TouchFrame values.
 * OscdumpTrace runs oscdump on the TUIO UDP port with its output going to a file, and each Frames
 * call parses the whole file again, closing a frame at each fseq message. XmlStreamClient holds
 * one TCP connection to the XML stream port; Poll reads what has arrived and splits it at NUL
 * bytes into packets, and Parse checks each packet's frame and collects its cursor messages,
 * counting what does not fit as broken. Both paths share AddMessage, so set, alive and fseq
 * messages fill a frame the same way in either stream.
 */
#include "tests/integration/rig/TouchStreams.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

namespace skyplate::rig {

namespace {

constexpr int kTuioPort = 3333;
constexpr int kStreamPort = 3000;
const char* const kCursorAddress = "/tuio/2Dcur";

// One oscdump line: "TIMETAG /tuio/2Dcur TYPES "word" values...". The kind word without its quotes and
// the values; false for a line that is no cursor message.
bool ParseOscdumpLine(const std::string& line, std::string& kind, std::vector<std::string>& values) {
    std::istringstream words(line);
    std::string timeTag, address, types;
    // Needs at least four words and the cursor address; messages to other OSC addresses carry no
    // cursor data.
    if (!(words >> timeTag >> address >> types >> kind) || address != kCursorAddress) return false;
    // The kind must be quoted, as oscdump prints strings; e.g. "set" in quotes becomes set.
    if (kind.size() < 2 || kind.front() != '"' || kind.back() != '"') return false;
    kind = kind.substr(1, kind.size() - 2);
    values.clear();
    for (std::string value; words >> value;) values.push_back(value);
    return true;
}

// The VALUE texts of the ARGUMENT elements in one MESSAGE element.
std::vector<std::string> ArgumentValues(const std::string& message) {
    std::vector<std::string> values;
    const std::string marker = "VALUE=\"";
    // The search resumes after each closing quote, so a value's text is never searched again; a
    // quote that never closes ends the list.
    for (size_t at = message.find(marker); at != std::string::npos; at = message.find(marker, at)) {
        at += marker.size();
        const size_t end = message.find('"', at);
        if (end == std::string::npos) break;
        values.push_back(message.substr(at, end - at));
        at = end;
    }
    return values;
}

// Adds one cursor message to the frame: "set" (id, x, y, ...), "alive" (ids) or "fseq" (n).
bool AddMessage(const std::string& kind, const std::vector<std::string>& values, TouchFrame& frame) {
    try {
        // A set needs id, x and y; further values are ignored.
        if (kind == "set" && values.size() >= 3) {
            frame.touches.push_back({std::stoi(values[0]), std::stof(values[1]), std::stof(values[2])});
        } else if (kind == "alive") {
            // An empty alive message is accepted and adds no id.
            for (const std::string& value : values) frame.alive.push_back(std::stoi(value));
        } else if (kind == "fseq" && values.size() == 1) {
            // An fseq needs exactly one value.
            frame.fseq = std::stoi(values[0]);
        } else {
            // Any other kind, or too few values, is reported as not added.
            return false;
        }
    } catch (const std::exception&) {
        // stoi and stof throw for text that is no number; such a message counts as not added,
        // while alive ids pushed before the bad one stay in the frame.
        return false;
    }
    return true;
}

int LoopbackConnection(int port, int receiveBufferBytes) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The receive buffer is set before connect, since the window offered to the peer is settled
    // when the connection opens; 0 keeps the system default.
    if (fd >= 0 && receiveBufferBytes > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection gives -1, which XmlStreamClient then treats as closed.
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

}  // namespace

double Distance(const TouchPoint& touch, double x, double y) { return std::hypot(touch.x - x, touch.y - y); }

std::map<int, std::vector<TouchPoint>> TracksById(const std::vector<TouchFrame>& frames) {
    std::map<int, std::vector<TouchPoint>> tracks;
    for (const TouchFrame& frame : frames) {
        // Each id's touches in frame order; the map keeps the ids sorted.
        for (const TouchPoint& touch : frame.touches) tracks[touch.id].push_back(touch);
    }
    return tracks;
}

// ---- OscdumpTrace ----

OscdumpTrace::OscdumpTrace(const std::string& scratchFolder) : file_(scratchFolder + "/oscdump.log") {
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"oscdump", "-L", std::to_string(kTuioPort)},
                                              Environment{}, file_, scratchFolder + "/oscdump.err");
}

bool OscdumpTrace::WaitForFirstBundle(unsigned timeoutMs) {
    // Each check rereads and parses the whole file.
    return WaitUntil([&] { return !Frames().empty(); }, timeoutMs);
}

std::vector<TouchFrame> OscdumpTrace::Frames() const {
    // oscdump prints each message of a bundle on a line of its own; "fseq" is the bundle's last.
    std::vector<TouchFrame> frames;
    TouchFrame frame;
    std::string kind;
    std::vector<std::string> values;
    for (const std::string& line : Lines(ReadFile(file_))) {
        // Lines that do not parse are skipped and do not end the frame being filled.
        if (!ParseOscdumpLine(line, kind, values) || !AddMessage(kind, values, frame)) continue;
        if (kind == "fseq") {
            // A bundle whose fseq line has not arrived yet is not returned.
            frames.push_back(std::move(frame));
            frame = TouchFrame{};
        }
    }
    return frames;
}

size_t OscdumpTrace::ForeignLines() const {
    size_t foreign = 0;
    std::string kind;
    std::vector<std::string> values;
    TouchFrame scratch;
    for (const std::string& line : Lines(ReadFile(file_))) {
        // Counts the lines that Frames skips; scratch only takes the messages that parse.
        foreign += !ParseOscdumpLine(line, kind, values) || !AddMessage(kind, values, scratch);
    }
    return foreign;
}

// ---- XmlStreamClient ----

XmlStreamClient::XmlStreamClient(int receiveBufferBytes) : fd_(LoopbackConnection(kStreamPort, receiveBufferBytes)) {}

XmlStreamClient::~XmlStreamClient() {
    if (fd_ >= 0) close(fd_);
}

bool XmlStreamClient::Poll(unsigned timeoutMs) {
    // A failed connection reads nothing and reports closed.
    if (fd_ < 0) return false;
    const Clock::time_point start = Clock::now();
    bool open = true;
    do {
        // The time left, never below 0: with 200 ms and 250 ms spent it is 0, so poll only checks;
        // a zero timeout runs the loop once.
        const int remaining = static_cast<int>(timeoutMs - std::min<double>(timeoutMs, MillisecondsSince(start)));
        pollfd ready{fd_, POLLIN, 0};
        // A timeout or a poll error ends the reading with the connection still taken as open.
        if (poll(&ready, 1, remaining) != 1) break;
        char buffer[65536];
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        // 0 means the service closed the connection; a receive error is treated the same.
        if (got <= 0) {
            open = false;
            break;
        }
        pending_.append(buffer, static_cast<size_t>(got));
        // A packet ends at a NUL; bytes after the last NUL stay in pending_ until the rest
        // arrives, so a packet split across reads is joined whole.
        for (size_t end = pending_.find('\0'); end != std::string::npos; end = pending_.find('\0')) {
            Parse(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
    } while (MillisecondsSince(start) < timeoutMs);
    return open;
}

bool XmlStreamClient::PollUntil(const std::function<bool(const TouchFrame&)>& condition, unsigned timeoutMs) {
    const Clock::time_point start = Clock::now();
    size_t checked = 0;
    for (;;) {
        // checked remembers how many frames were tested, so each frame is tested once across
        // polls.
        for (; checked < frames_.size(); ++checked) {
            if (condition(frames_[checked])) return true;
        }
        // Polls in 20 ms steps; a closed connection ends the wait at once.
        if (MillisecondsSince(start) >= timeoutMs || !Poll(20)) return false;
    }
}

void XmlStreamClient::Parse(const std::string& packet) {
    ++packets_;
    const std::string head = "<OSCPACKET COMPANY=\"Quillant\" ADDRESS=\"127.0.0.1\" PORT=\"3000\"";
    const std::string tail = "</OSCPACKET>";
    // A packet must start with the exact header and end with the closing tag; otherwise it counts
    // as broken and gives no frame.
    if (packet.rfind(head, 0) != 0 || packet.size() < tail.size() ||
        packet.compare(packet.size() - tail.size(), tail.size(), tail) != 0) {
        ++broken_;
        return;
    }
    TouchFrame frame;
    const std::string open = "<MESSAGE NAME=\"/tuio/2Dcur\">", close = "</MESSAGE>";
    for (size_t at = packet.find(open); at != std::string::npos; at = packet.find(open, at)) {
        const size_t end = packet.find(close, at);
        if (end == std::string::npos) break;
        // The first VALUE is the message kind and the rest are its arguments.
        std::vector<std::string> values = ArgumentValues(packet.substr(at, end - at));
        at = end;
        if (values.empty()) continue;
        const std::string kind = values.front();
        values.erase(values.begin());
        if (!AddMessage(kind, values, frame)) ++broken_;
    }
    // A frame whose fseq is still negative counts as broken but is kept.
    if (frame.fseq < 0) ++broken_;
    // Each packet that passed the header check gives one frame, even with broken messages, so
    // Frames has one entry per such packet.
    frames_.push_back(std::move(frame));
}

}  // namespace skyplate::rig
