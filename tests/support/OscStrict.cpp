/*
 * Decodes one OSC bundle datagram strictly. DecodeBundle reads the header and time tag with a
 * Reader, then hands each sized element to DecodeMessage, which runs its own Reader over just
 * those bytes. Any broken rule ends decoding with false and a reason in error.
 */
#include "tests/support/OscStrict.h"

#include <cstring>

namespace skyplate::tests {

namespace {

// Reads big-endian words and zero-padded strings from a byte range, moving forward only; a failing
// read leaves the position unchanged.
class Reader {
public:
    Reader(const char* bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool AtEnd() const { return at_ == size_; }
    size_t Left() const { return size_ - at_; }

    bool Word(uint32_t& word, std::string& error) {
        if (Left() < 4) return Fail(error, "a 4-byte item runs past the end");
        const auto* b = reinterpret_cast<const unsigned char*>(bytes_ + at_);
        // Most significant byte first: bytes 00 00 0D 05 give 3333.
        word = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
        at_ += 4;
        return true;
    }
    // A string ends with one to four zero bytes, so that the next item starts on a 4-byte boundary.
    bool String(std::string& text, std::string& error) {
        // With nothing left, memchr searches zero bytes and finds no terminator.
        const void* zero = std::memchr(bytes_ + at_, 0, Left());
        if (!zero) return Fail(error, "a string has no terminating zero");
        const size_t length = static_cast<const char*>(zero) - (bytes_ + at_);
        // Rounds the length plus its terminator up to a multiple of 4: length 5 gives 8 (three
        // zeros), length 4 gives 8 (four zeros), length 0 gives 4.
        const size_t padded = (length + 4) & ~size_t{3};
        if (padded > Left()) return Fail(error, "a string's padding runs past the end");
        for (size_t k = length; k < padded; ++k)
            if (bytes_[at_ + k] != 0) return Fail(error, "a string's padding is not zero");
        text.assign(bytes_ + at_, length);
        at_ += padded;
        return true;
    }
    const char* Here() const { return bytes_ + at_; }
    void Skip(size_t count) { at_ += count; }

    static bool Fail(std::string& error, const std::string& why) {
        error = why;
        return false;
    }

private:
    const char* bytes_;
    size_t size_;
    size_t at_ = 0;
};

bool DecodeMessage(const char* bytes, size_t size, OscMessage& message, std::string& error) {
    Reader reader(bytes, size);
    std::string tags;
    if (!reader.String(message.address, error) || !reader.String(tags, error)) return false;
    if (message.address.empty() || message.address[0] != '/')
        return Reader::Fail(error, "address \"" + message.address + "\" does not start with /");
    if (tags.empty() || tags[0] != ',') return Reader::Fail(error, "type tag string does not start with a comma");
    message.types = tags.substr(1);
    for (char type : message.types) {
        OscArgument argument;
        argument.type = type;
        uint32_t word = 0;
        switch (type) {
            case 'i':
                if (!reader.Word(word, error)) return false;
                argument.i = static_cast<int32_t>(word);
                break;
            case 'f':
                if (!reader.Word(word, error)) return false;
                // The host-order word's bits are taken as the float's bits.
                std::memcpy(&argument.f, &word, sizeof word);
                break;
            case 's':
                if (!reader.String(argument.s, error)) return false;
                break;
            default:
                return Reader::Fail(error, std::string("unexpected type tag ") + type);
        }
        message.arguments.push_back(argument);
    }
    // Because this Reader covers only one element, this also rejects an element larger than its
    // message.
    if (!reader.AtEnd()) return Reader::Fail(error, "bytes left after the last argument");
    return true;
}

}  // namespace

bool DecodeBundle(const std::string& datagram, OscBundle& bundle, std::string& error) {
    // Cleared first; on false the bundle keeps the messages decoded before the failure.
    bundle = OscBundle{};
    if (datagram.size() % 4 != 0) return Reader::Fail(error, "packet size is no multiple of 4");
    Reader reader(datagram.data(), datagram.size());
    std::string head;
    if (!reader.String(head, error)) return false;
    // "#bundle" plus its zero is exactly 8 bytes, so the time tag starts at byte 8.
    if (head != "#bundle") return Reader::Fail(error, "packet is no bundle");
    uint32_t high = 0, low = 0;
    if (!reader.Word(high, error) || !reader.Word(low, error)) return false;
    bundle.timeTag = (uint64_t{high} << 32) | low;
    while (!reader.AtEnd()) {
        uint32_t size = 0;
        if (!reader.Word(size, error)) return false;
        // Size 0 is rejected before Here()[0] reads the element's first byte.
        if (size == 0 || size % 4 != 0 || size > reader.Left())
            return Reader::Fail(error, "bundle element size " + std::to_string(size) + " is wrong");
        if (reader.Here()[0] == '#') return Reader::Fail(error, "unexpected nested bundle");
        OscMessage message;
        if (!DecodeMessage(reader.Here(), size, message, error)) return false;
        bundle.messages.push_back(std::move(message));
        reader.Skip(size);
    }
    return true;
}

}  // namespace skyplate::tests
