#pragma once
// Faults a test can put on the frame's traffic: lost, repeated or reordered blocks and spoiled
// checksums, each for a number of blocks or packets, on the answers, the scans or all packets.
//
// Not thread-safe; the emulated frame guards it with its lock.
#include <string>
#include <vector>

#include "Protocol/PacketFraming.h"

namespace skyplate::emulator {

enum class FaultKind {
    Drop,      // the next N blocks are not sent
    Repeat,    // the next N blocks are sent twice
    Reorder,   // the next N packets of two blocks or more have their last two blocks swapped
    Checksum,  // the next N packets carry a wrong checksum
};

enum class Traffic { All, Answers, Scans };

class BlockFaults {
public:
    void Arm(FaultKind kind, int count, Traffic traffic);
    void Clear() { armed_.clear(); }
    bool Any() const { return !armed_.empty(); }
    // The reports to send for one packet's blocks.
    std::vector<protocol::Report> Apply(std::vector<protocol::Report> blocks, bool scan);
    // "drop=2/answers checksum=1/all", or "none".
    std::string Describe() const;

private:
    struct ArmedFault {
        FaultKind kind;
        int remaining;
        Traffic traffic;
    };
    static bool Applies(const ArmedFault& fault, bool scan);

    std::vector<ArmedFault> armed_;
};

bool ParseFaultKind(const std::string& word, FaultKind& kind);
bool ParseTraffic(const std::string& word, Traffic& traffic);

}  // namespace skyplate::emulator
