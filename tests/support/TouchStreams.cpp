/*
 * Turns the service's two touch outputs into TouchFrame lists. OscdumpReader runs oscdump as a
 * child writing to a file and re-reads that whole file on every call: Frames parses every cursor
 * line, while ReadLine, ReadBundle and Drain walk forward through it with a byte offset.
 * XmlStreamClient holds one TCP connection, splits the byte stream at zero bytes in a shared
 * pending buffer, and either hands packets out raw or parses them into frames, counting broken
 * ones. Both parsers go through AddMessage, so a message is accepted on the same terms whichever
 * output carried it. ReadPacket and Poll draw on the same buffer, so on one client they split the
 * packets between them.
 */
#include "tests/support/TouchStreams.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <sstream>
#include <thread>

#include "Protocol/TuioAddresses.h"
#include "tests/support/Wait.h"

namespace skyplate::tests {

namespace {

const char* const kCursorAddress = protocol::kTuioCursorAddress;

// One oscdump line: "TIMETAG /tuio/2Dcur TYPES "word" values...". The kind word without its quotes and
// the values; false for a line that is no cursor message.
bool ParseOscdumpLine(const std::string& line, std::string& kind, std::vector<std::string>& values) {
    std::istringstream words(line);
    std::string timeTag, address, types;
    // Example: a line whose address is the cursor address, with kind word "\"set\"" followed by 4
    // 0.5 0.3, gives kind set and values {"4", "0.5", "0.3"}; fewer than four words or another
    // address gives false.
    if (!(words >> timeTag >> address >> types >> kind) || address != kCursorAddress) return false;
    // The kind word must carry both quotes, which also rejects a lone quote character.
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
    // Example: two ARGUMENT elements with VALUE="set" and VALUE="4" give {"set", "4"}; the search
    // resumes at each closing quote, and an unclosed final value ends the scan.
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
    // Numbers that stoi or stof cannot read throw, and the catch turns that into false, like an
    // unknown kind; "set" ignores values past the third, "fseq" needs exactly one, and an empty
    // "alive" is accepted.
    try {
        if (kind == "set" && values.size() >= 3) {
            frame.touches.push_back({std::stoi(values[0]), std::stof(values[1]), std::stof(values[2])});
        } else if (kind == "alive") {
            for (const std::string& value : values) frame.alive.push_back(std::stoi(value));
        } else if (kind == "fseq" && values.size() == 1) {
            frame.fseq = std::stoi(values[0]);
        } else {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

int Connection(const std::string& address, int port, int receiveBufferBytes) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The receive buffer is set before connecting; a failed inet_pton or connect closes the socket
    // and yields -1, as a failed socket call does, so callers only test fd >= 0.
    if (fd >= 0 && receiveBufferBytes > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1 ||
                    connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

}  // namespace

double Distance(const TouchPoint& touch, double x, double y) { return std::hypot(touch.x - x, touch.y - y); }

// The comparison is strict: a touch exactly within away does not count.
bool AnyTouchNear(const std::vector<TouchFrame>& frames, double x, double y, double within) {
    for (const TouchFrame& frame : frames)
        for (const TouchPoint& touch : frame.touches)
            if (Distance(touch, x, y) < within) return true;
    return false;
}

// std::map orders the tracks by identifier, ascending.
std::map<int, std::vector<TouchPoint>> TracksById(const std::vector<TouchFrame>& frames) {
    std::map<int, std::vector<TouchPoint>> tracks;
    for (const TouchFrame& frame : frames) {
        for (const TouchPoint& touch : frame.touches) tracks[touch.id].push_back(touch);
    }
    return tracks;
}

// ---- OscdumpReader ----

OscdumpReader::OscdumpReader(int port) : file_(scratch_.File("oscdump.log")) {
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"oscdump", "-L", std::to_string(port)},
                                              Environment{}, file_, scratch_.File("oscdump.err"));
}

bool OscdumpReader::WaitForFirstBundle(unsigned timeoutMs) {
    // Every check re-reads and re-parses the whole output file, so this ends once one fseq line
    // has been written.
    return WaitUntil([&] { return !Frames().empty(); }, timeoutMs, 10);
}

std::vector<TouchFrame> OscdumpReader::Frames() const {
    // oscdump prints each message of a bundle on a line of its own; "fseq" is the bundle's last.
    std::vector<TouchFrame> frames;
    // Messages collect in frame across lines, and a frame is stored only when its fseq arrives, so
    // messages after the last fseq are left out until their bundle ends.
    TouchFrame frame;
    std::string kind;
    std::vector<std::string> values;
    for (const std::string& line : Lines(ReadFile(file_))) {
        // Foreign or unreadable lines are skipped without touching the frame being built.
        if (!ParseOscdumpLine(line, kind, values) || !AddMessage(kind, values, frame)) continue;
        if (kind == "fseq") {
            frames.push_back(std::move(frame));
            frame = TouchFrame{};
        }
    }
    return frames;
}

size_t OscdumpReader::ForeignLines() const {
    size_t foreign = 0;
    std::string kind;
    std::vector<std::string> values;
    TouchFrame scratch;
    for (const std::string& line : Lines(ReadFile(file_))) {
        // A line counts as foreign when it is no cursor message or its values do not parse;
        // scratch only absorbs the messages that do.
        foreign += !ParseOscdumpLine(line, kind, values) || !AddMessage(kind, values, scratch);
    }
    return foreign;
}

std::string OscdumpReader::ReadLine(unsigned timeoutMs) {
    std::string line;
    // Only whole lines are handed out: text after the last newline waits for a later call, and
    // consumed_ moves past each line, so successive calls see each line once.
    WaitUntil(
        [&] {
            const std::string text = ReadFile(file_);
            const size_t end = text.find('\n', consumed_);
            if (end == std::string::npos) return false;
            line = text.substr(consumed_, end - consumed_);
            consumed_ = end + 1;
            return true;
        },
        timeoutMs, 1);
    // Example: '1.5 /tuio/2Dcur si "fseq" 3' loses its time tag and becomes '/tuio/2Dcur si "fseq"
    // 3'; after a timeout the empty line is returned unchanged.
    const size_t space = line.find(' ');
    return space == std::string::npos ? line : line.substr(space + 1);
}

std::vector<std::string> OscdumpReader::ReadBundle(unsigned timeoutMs) {
    std::vector<std::string> lines;
    // Each line gets the full timeoutMs; if one fails to come before the fseq line, the lines read
    // so far stay consumed but the result is empty.
    for (std::string line = ReadLine(timeoutMs); !line.empty(); line = ReadLine(timeoutMs)) {
        lines.push_back(line);
        if (line.find("\"fseq\"") != std::string::npos) return lines;
    }
    return {};
}

void OscdumpReader::Drain(unsigned quietMs) {
    // Stops at the first ReadLine that returns empty, which is normally one that waited quietMs
    // for nothing.
    while (!ReadLine(quietMs).empty()) {
    }
}

// ---- XmlStreamClient ----

XmlStreamClient::XmlStreamClient(int receiveBufferBytes)
    : XmlStreamClient("127.0.0.1", kXmlStreamPort, receiveBufferBytes) {}

XmlStreamClient::XmlStreamClient(const std::string& address, int port, int receiveBufferBytes)
    : fd_(Connection(address, port, receiveBufferBytes)) {}

XmlStreamClient::~XmlStreamClient() { Close(); }

void XmlStreamClient::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool XmlStreamClient::ReceiveSome(int timeoutMs, bool& open) {
    pollfd ready{fd_, POLLIN, 0};
    // A poll that times out or fails returns false and leaves open alone, so only a closed
    // connection sets it false.
    if (fd_ < 0 || poll(&ready, 1, timeoutMs) != 1) return false;
    char buffer[65536];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    // recv returning 0 means the peer closed; an error is handled the same way.
    if (got <= 0) {
        open = false;
        return false;
    }
    pending_.append(buffer, static_cast<size_t>(got));
    return true;
}

std::string XmlStreamClient::ReadPacket(unsigned timeoutMs) {
    const Clock::time_point start = Clock::now();
    bool open = true;
    for (;;) {
        // Packets end at a zero byte; bytes of an unfinished packet stay in pending_ for the next
        // call.
        const size_t end = pending_.find('\0');
        if (end != std::string::npos) {
            std::string packet = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return packet;
        }
        // Clamping the elapsed time to timeoutMs keeps the unsigned subtraction from wrapping:
        // with 100 ms allowed and 130 ms gone the remaining time is 0, so the last poll does not
        // block.
        const int remaining = static_cast<int>(timeoutMs - std::min<double>(timeoutMs, MillisecondsSince(start)));
        if (!ReceiveSome(remaining, open)) return {};
    }
}

bool XmlStreamClient::Poll(unsigned timeoutMs) {
    if (fd_ < 0) return false;
    const Clock::time_point start = Clock::now();
    bool open = true;
    // The do-while makes at least one receive pass even when timeoutMs is 0.
    do {
        const int remaining = static_cast<int>(timeoutMs - std::min<double>(timeoutMs, MillisecondsSince(start)));
        if (!ReceiveSome(remaining, open)) break;
        for (size_t end = pending_.find('\0'); end != std::string::npos; end = pending_.find('\0')) {
            Parse(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
    } while (MillisecondsSince(start) < timeoutMs);
    // open stays true after a timeout; only a closed peer makes this false.
    return open;
}

bool XmlStreamClient::PollUntil(const std::function<bool(const TouchFrame&)>& condition, unsigned timeoutMs) {
    const Clock::time_point start = Clock::now();
    // checked starts at 0, so frames parsed before the call are tested as well, and each frame is
    // tested only once.
    size_t checked = 0;
    for (;;) {
        for (; checked < frames_.size(); ++checked) {
            if (condition(frames_[checked])) return true;
        }
        // Polls in 20 ms slices between condition checks; a closed connection ends the wait with
        // false.
        if (MillisecondsSince(start) >= timeoutMs || !Poll(20)) return false;
    }
}

void XmlStreamClient::Parse(const std::string& packet) {
    // Every packet is counted, whole or not.
    ++packets_;
    const std::string head = "<OSCPACKET COMPANY=\"Quillant\" ADDRESS=\"127.0.0.1\" PORT=\"3000\"";
    const std::string tail = "</OSCPACKET>";
    // The packet must start with the fixed header for this address and port and end with the
    // closing tag; otherwise it counts as broken and adds no frame.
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
        std::vector<std::string> values = ArgumentValues(packet.substr(at, end - at));
        at = end;
        // A MESSAGE without VALUE attributes is skipped; otherwise its first value is the kind
        // word and the rest are its arguments.
        if (values.empty()) continue;
        const std::string kind = values.front();
        values.erase(values.begin());
        // Each rejected message adds to broken_, so one packet can add several.
        if (!AddMessage(kind, values, frame)) ++broken_;
    }
    // A frame without fseq counts as broken but is still stored.
    if (frame.fseq < 0) ++broken_;
    frames_.push_back(std::move(frame));
}

}  // namespace skyplate::tests
