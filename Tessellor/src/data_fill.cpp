// SkyPlateDataFill: decodes one raw scan payload into the words of the physical LEDs.
#include "Tessellor/src/decoders.h"

namespace tessellor {
namespace {

// Formats whose words the model fix complements report a blocked beam as a set
// bit, so bytes missing from a short payload read as 0xFF there and 0 elsewhere.
uint8_t MissingByteOf(ScanFormat format) {
    switch (format) {
        case ScanFormat::C:
        case ScanFormat::D:
        case ScanFormat::PlainWords:
            return 0xFF;
        default:
            return 0x00;
    }
}

void ApplyFlips(ScreenContext& ctx, const ModelKey& key) {
    const FlipRule rule = FlipOf(key);
    if (!rule.changes) return;
    ctx.flipX = rule.flipX;
    ctx.flipY = rule.flipY;
}

}  // namespace
}  // namespace tessellor

extern "C" TESSELLOR_API void SkyPlateDataFill(ScreenContext* ctx, const uint8_t* payload, int length) {
    using namespace tessellor;
    const PhysicalRows rows = PhysicalRowsOf(*ctx);
    const ModelKey key = ModelKeyOf(*ctx);
    const ScanFormat format = FormatOf(key);
    const PayloadReader reader(payload, length, MissingByteOf(format));
    switch (format) {
        case ScanFormat::Unchanged:
            break;
        case ScanFormat::A:
            DecodeFormatA(*ctx, rows, reader);
            break;
        case ScanFormat::B:
            DecodeFormatB(*ctx, rows, reader);
            break;
        case ScanFormat::C:
            DecodeFormatC(*ctx, rows, reader);
            break;
        case ScanFormat::D:
            DecodeFormatD(*ctx, rows, reader);
            break;
        case ScanFormat::E5:
            DecodeFormatE(*ctx, rows, reader, 5);
            break;
        case ScanFormat::E7:
            DecodeFormatE(*ctx, rows, reader, 7);
            break;
        case ScanFormat::F:
            DecodeFormatF(*ctx, rows, reader);
            break;
        case ScanFormat::PlainWords:
            DecodePlainWords(*ctx, rows, reader);
            break;
    }
    ApplyFlips(*ctx, key);
}
