#pragma once
// Sends OSC packets as datagrams to one host and port. The packet is built in a buffer that lives as
// long as the sender, so sending allocates nothing. Used by one thread at a time.
#include <memory>
#include <string>

namespace osc {
class OutboundPacketStream;
}

namespace ZelSource {

class ZelOscBundle;
class ZelOscMessage;

class ZelOscSender {
public:
    static constexpr int kPacketCapacity = 32768;

    // Resolves host to an IPv4 address (a name that does not resolve gives 0.0.0.0) and connects a
    // datagram socket to it. Throws std::runtime_error with "unable to create udp socket\n" or
    // "unable to connect udp socket\n".
    ZelOscSender(const std::string& host, int port);
    ~ZelOscSender();
    ZelOscSender(const ZelOscSender&) = delete;
    ZelOscSender& operator=(const ZelOscSender&) = delete;

    // Serialises the bundle (time tag 1: at once; nested bundles first, then messages) and sends it as
    // one datagram. A datagram that cannot go (nobody listens) is dropped silently. An encoder error
    // (a packet beyond 32768 bytes) throws the encoder's osc::Exception; nothing is sent then.
    void SendBundle(const ZelOscBundle& bundle);

    // For a caller that writes a packet straight into the sender's buffer: Stream() returns the stream
    // emptied, SendStream() sends what was written.
    osc::OutboundPacketStream& Stream();
    void SendStream();

private:
    int socket_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<osc::OutboundPacketStream> stream_;
};

// Writes one bundle into the stream, as SendBundle does; exposed for callers that keep their own buffer.
void WriteOscBundle(osc::OutboundPacketStream& stream, const ZelOscBundle& bundle);

}  // namespace ZelSource
