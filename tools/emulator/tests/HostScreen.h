#pragma once
// The host's side of a scan, as the service runs it: a zero-filled ScreenContext set up from the
// frame's configuration block, effects block and frame box item, then fill, fix and update per touch
// packet. The tests use it to check that what the emulator sends decodes to the fingers it was given.
#include <cstdint>
#include <vector>

#include "Protocol/ConfigBlock.h"
#include "Protocol/EffectsBlock.h"
#include "Protocol/NvmItems.h"
#include "Tessellor/codec/BlockScreenSetup.h"
#include "Tessellor/include/Tessellor.h"

namespace skyplate::emulator::testing {

struct HostTouch {
    int id;
    float x;
    float y;
};

class HostScreen {
public:
    HostScreen(const protocol::ConfigBlock& config, const protocol::EffectsBlock& effects,
               const protocol::FrameBoxItem& box);
    // One touch packet through fill, fix and update; the touches the library reports for it.
    std::vector<HostTouch> Scan(const std::vector<uint8_t>& payload);
    ScreenContext& Context() { return *context_; }

private:
    tessellor::codec::ContextArea context_;
};

}  // namespace skyplate::emulator::testing
