/*
 * Turns ZelOscBundle and ZelOscMessage values into OSC bytes with an osc::OutboundPacketStream and
 * sends them over a connected UDP socket. The constructor resolves the host and connects once, so
 * later sends name no address. SendBundle empties the stream through Stream(), writes the bundle
 * recursively with WriteOscBundle, then hands the bytes to SendStream.
 */
#include "ZelSource/network/ZelOscSender.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdexcept>

#include "ZelSource/network/ZelOscBundle.h"
#include "osc/OscOutboundPacketStream.h"

namespace ZelSource {

namespace {

in_addr ResolveIPv4(const std::string& host) {
    in_addr address{};  // 0.0.0.0 when the name does not resolve
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
        // Only the first IPv4 result is used, and the list is freed only when the lookup
        // succeeded.
        address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    return address;
}

void WriteOscMessage(osc::OutboundPacketStream& stream, const ZelOscMessage& message) {
    stream << osc::BeginMessage(message.GetAddress().c_str());
    for (int i = 0; i < message.GetNumArgs(); ++i) {
        const ZelOscArg& arg = message.GetArg(i);
        switch (arg.GetType()) {
            case OSC_TYPE_INT32:
                // The cast picks the stream's osc::int32 overload.
                stream << static_cast<osc::int32>(static_cast<const ZelOscArgInt32&>(arg).value);
                break;
            case OSC_TYPE_FLOAT:
                stream << static_cast<const ZelOscArgFloat&>(arg).value;
                break;
            case OSC_TYPE_STRING:
                // Passed as a C string, so a string argument is written only up to its first zero
                // byte.
                stream << static_cast<const ZelOscArgString&>(arg).value.c_str();
                break;
            default:
                break;  // an argument without a kind writes nothing
        }
    }
    stream << osc::EndMessage;
}

}  // namespace

void WriteOscBundle(osc::OutboundPacketStream& stream, const ZelOscBundle& bundle) {
    stream << osc::BeginBundleImmediate;
    // Nested bundles are always written before this bundle's own messages, and each nested bundle
    // recurses the same way.
    for (const ZelOscBundle& nested : bundle.Bundles()) WriteOscBundle(stream, nested);
    for (const ZelOscMessage& message : bundle.Messages()) WriteOscMessage(stream, message);
    stream << osc::EndBundle;
}

// buffer_ is declared before stream_, so the buffer exists when the stream is built over it.
ZelOscSender::ZelOscSender(const std::string& host, int port)
    : buffer_(new char[kPacketCapacity]),
      stream_(std::make_unique<osc::OutboundPacketStream>(buffer_.get(), kPacketCapacity)) {
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) throw std::runtime_error("unable to create udp socket\n");
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr = ResolveIPv4(host);
    // The range check short-circuits connect, so a port such as 70000, which the uint16_t cast
    // above turned into 4464, is never used. The socket is closed here because a throwing
    // constructor runs no destructor.
    if (port < 0 || port > 65535 || connect(socket_, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close(socket_);
        throw std::runtime_error("unable to connect udp socket\n");
    }
}

ZelOscSender::~ZelOscSender() { close(socket_); }

osc::OutboundPacketStream& ZelOscSender::Stream() {
    // Each packet starts again at offset 0 of the same buffer.
    stream_->Clear();
    return *stream_;
}

void ZelOscSender::SendStream() {
    // Non-blocking: a full socket buffer drops this datagram instead of stalling the caller. The result
    // is ignored on purpose (a refused datagram only means nobody listens yet).
    (void)send(socket_, stream_->Data(), stream_->Size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void ZelOscSender::SendBundle(const ZelOscBundle& bundle) {
    WriteOscBundle(Stream(), bundle);
    SendStream();
}

}  // namespace ZelSource
