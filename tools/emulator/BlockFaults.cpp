/*
 * Keeps a list of armed traffic faults, each with a remaining count and the traffic it targets,
 * and applies them in arming order to the blocks of each packet. Apply lowers the counts as faults
 * act and removes the faults that reach zero, so one Arm can span several packets. Describe and
 * the parse functions share the name tables, whose order follows the enums.
 */
#include "tools/emulator/BlockFaults.h"

#include <algorithm>

namespace skyplate::emulator {

namespace {
const char* const kKindNames[] = {"drop", "repeat", "reorder", "checksum"};
const char* const kTrafficNames[] = {"all", "answers", "scans"};
constexpr size_t kChecksumByte = 4;  // byte 3 of the block, after the report id
}  // namespace

void BlockFaults::Arm(FaultKind kind, int count, Traffic traffic) {
    // A count of zero or less arms nothing.
    if (count > 0) armed_.push_back({kind, count, traffic});
}

bool BlockFaults::Applies(const ArmedFault& fault, bool scan) {
    // For Answers, (traffic == Scans) is false, so the fault matches only packets whose scan is
    // false.
    return fault.remaining > 0 && (fault.traffic == Traffic::All || (fault.traffic == Traffic::Scans) == scan);
}

std::vector<protocol::Report> BlockFaults::Apply(std::vector<protocol::Report> blocks, bool scan) {
    for (ArmedFault& fault : armed_) {
        if (!Applies(fault, scan)) continue;
        switch (fault.kind) {
            case FaultKind::Checksum:
                // Only the last block's byte is spoiled, and the count drops once per packet.
                blocks.back()[kChecksumByte] ^= 0x5A;
                --fault.remaining;
                break;
            case FaultKind::Reorder:
                // A packet of a single block is left alone and uses up no count.
                if (blocks.size() >= 2) {
                    std::swap(blocks[blocks.size() - 1], blocks[blocks.size() - 2]);
                    --fault.remaining;
                }
                break;
            case FaultKind::Drop:
            case FaultKind::Repeat: {
                std::vector<protocol::Report> changed;
                for (const protocol::Report& block : blocks) {
                    // The count goes down per block: drop=3 on packets of two blocks removes both
                    // blocks of the first packet and the first block of the second.
                    const bool hit = fault.remaining > 0;
                    if (hit) --fault.remaining;
                    if (!hit || fault.kind == FaultKind::Repeat) changed.push_back(block);
                    if (hit && fault.kind == FaultKind::Repeat) changed.push_back(block);
                }
                blocks = std::move(changed);
                break;
            }
        }
        // Once a drop has removed every block, the later faults skip this packet and keep their
        // counts.
        if (blocks.empty()) break;
    }
    // Spent faults are removed here, so Any() and Describe() report only the live ones.
    armed_.erase(std::remove_if(armed_.begin(), armed_.end(), [](const ArmedFault& f) { return f.remaining <= 0; }),
                 armed_.end());
    return blocks;
}

std::string BlockFaults::Describe() const {
    if (armed_.empty()) return "none";
    std::string text;
    for (const ArmedFault& fault : armed_) {
        if (!text.empty()) text += " ";
        text += std::string(kKindNames[int(fault.kind)]) + "=" + std::to_string(fault.remaining) + "/" +
                kTrafficNames[int(fault.traffic)];
    }
    return text;
}

bool ParseFaultKind(const std::string& word, FaultKind& kind) {
    for (int i = 0; i < 4; ++i)
        if (word == kKindNames[i]) {
            kind = FaultKind(i);
            return true;
        }
    return false;
}

bool ParseTraffic(const std::string& word, Traffic& traffic) {
    for (int i = 0; i < 3; ++i)
        if (word == kTrafficNames[i]) {
            traffic = Traffic(i);
            return true;
        }
    return false;
}

}  // namespace skyplate::emulator
