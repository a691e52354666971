/*
 * Receives the service's TUIO output on a thread of its own: it binds UDP 3333 on loopback, waits
 * in 50 ms polls so the destructor's stop flag is seen, parses each datagram with ParseTuioBundle
 * and stamps it with Clock::now() once recv returns. Parsed bundles go into a deque under lock_
 * that keeps only the newest kRecentBundles, and datagrams that fail to parse only raise foreign_.
 * FirstAfter scans that deque from the oldest entry every millisecond until a bundle matches or
 * the deadline passes. The OSC decoding is hand-written here and reads only the items TUIO cursor
 * bundles use.
 */
#include "tests/latency/TuioReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace skyplate::latency {

namespace {

constexpr int kTuioPort = 3333;
// At one bundle per 10 ms, 4096 bundles cover about 41 s; anything older is dropped and can no
// longer be found by FirstAfter.
constexpr size_t kRecentBundles = 4096;  // about 40 s of dispatches

// Reads OSC's big-endian, four-byte aligned items from one packet.
class OscReader {
public:
    OscReader(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}
    bool String(std::string& text) {
        // Only the bytes from at_ to the end are searched, so a string without its terminating
        // zero inside the packet fails.
        const void* end = at_ < length_ ? std::memchr(bytes_ + at_, 0, length_ - at_) : nullptr;
        if (!end) return false;
        const size_t size = static_cast<const uint8_t*>(end) - (bytes_ + at_);
        text.assign(reinterpret_cast<const char*>(bytes_ + at_), size);
        // OSC pads a string with one to four zeros to a multiple of four: "#bundle" (7) advances 8
        // bytes, an 8-byte string advances 12.
        at_ += (size + 4) & ~size_t{3};
        return at_ <= length_;
    }
    bool Word(uint32_t& word) {
        if (at_ + 4 > length_) return false;
        word = (uint32_t{bytes_[at_]} << 24) | (uint32_t{bytes_[at_ + 1]} << 16) | (uint32_t{bytes_[at_ + 2]} << 8) |
               bytes_[at_ + 3];
        at_ += 4;
        return true;
    }
    // The position moves before it is checked, so after a false return at_ may lie past length_.
    bool Skip(size_t count) {
        at_ += count;
        return at_ <= length_;
    }
    size_t At() const { return at_; }

private:
    const uint8_t* bytes_;
    size_t length_;
    size_t at_ = 0;
};

// One "/tuio/2Dcur" message into the frame.
bool ParseMessage(const uint8_t* bytes, size_t length, tests::TouchFrame& frame) {
    // A message is its address, a type tag string that must start with ",s", the kind string, then
    // one four-byte word per remaining tag; any tag other than 'i' or 'f' rejects the message and
    // with it the whole bundle.
    OscReader reader(bytes, length);
    std::string address, types, kind;
    if (!reader.String(address) || address != "/tuio/2Dcur" || !reader.String(types) || types.size() < 2 ||
        types.substr(0, 2) != ",s" || !reader.String(kind))
        return false;
    std::vector<uint32_t> words;
    for (size_t i = 2; i < types.size(); ++i) {
        uint32_t word = 0;
        if ((types[i] != 'i' && types[i] != 'f') || !reader.Word(word)) return false;
        words.push_back(word);
    }
    auto asFloat = [](uint32_t word) {
        float value;
        std::memcpy(&value, &word, sizeof value);
        return value;
    };
    // Extra words after id, x and y are ignored; any kind other than set, alive or fseq rejects
    // the bundle.
    if (kind == "set" && words.size() >= 3) {
        frame.touches.push_back({static_cast<int32_t>(words[0]), asFloat(words[1]), asFloat(words[2])});
    } else if (kind == "alive") {
        for (uint32_t word : words) frame.alive.push_back(static_cast<int32_t>(word));
    } else if (kind == "fseq" && words.size() == 1) {
        frame.fseq = static_cast<int32_t>(words[0]);
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool ParseTuioBundle(const uint8_t* bytes, size_t length, tests::TouchFrame& frame) {
    OscReader reader(bytes, length);
    std::string tag;
    // The eight bytes skipped after "#bundle" are the OSC time tag, which is not read.
    if (!reader.String(tag) || tag != "#bundle" || !reader.Skip(8)) return false;  // the time tag
    while (reader.At() < length) {
        uint32_t size = 0;
        // Each element is a four-byte size followed by that many bytes; a size running past the
        // packet rejects the bundle.
        if (!reader.Word(size) || reader.At() + size > length) return false;
        if (!ParseMessage(bytes + reader.At(), size, frame)) return false;
        reader.Skip(size);
    }
    return frame.fseq >= 0;
}

TuioReceiver::TuioReceiver() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kTuioPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When the port is taken, fd_ is -1 and no thread starts; Bound() reports that.
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0) receiver_ = std::thread([this] { Receive(); });
}

TuioReceiver::~TuioReceiver() {
    stop_ = true;
    if (receiver_.joinable()) receiver_.join();
    if (fd_ >= 0) close(fd_);
}

void TuioReceiver::Receive() {
    while (!stop_) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 50) != 1) continue;
        // 64 KiB holds any UDP datagram whole, so recv never truncates one.
        uint8_t datagram[65536];
        const ssize_t got = recv(fd_, datagram, sizeof datagram, 0);
        // The stamp is taken in user space after recv, so time this thread waited to be scheduled
        // is added to the arrival.
        ArrivedBundle bundle{Clock::now(), {}};
        if (got <= 0 || !ParseTuioBundle(datagram, static_cast<size_t>(got), bundle.frame)) {
            ++foreign_;
            continue;
        }
        std::lock_guard<std::mutex> guard(lock_);
        recent_.push_back(std::move(bundle));
        if (recent_.size() > kRecentBundles) recent_.pop_front();
    }
}

std::optional<ArrivedBundle> TuioReceiver::FirstAfter(Clock::time_point after,
                                                      const std::function<bool(const tests::TouchFrame&)>& condition,
                                                      unsigned timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The condition runs under lock_, so a slow condition holds up the receiving thread.
            for (const ArrivedBundle& bundle : recent_)
                if (bundle.at >= after && condition(bundle.frame)) return bundle;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

}  // namespace skyplate::latency
