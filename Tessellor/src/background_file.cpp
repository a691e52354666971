// Background files: ledTotal mask words, 16-bit little-endian, no header.
#include "Tessellor/src/internal.h"

#include <algorithm>
#include <cstdio>

namespace tessellor {
namespace {

// The count is clamped to 0..TESSELLOR_MAX_WORDS, so a negative ledTotal saves or reloads nothing
// and a large one never runs past backgroundMask.
int MaskWordCount(const ScreenContext& ctx) { return ClampInt(ctx.ledTotal, 0, TESSELLOR_MAX_WORDS); }

void SaveMask(const ScreenContext& ctx, const char* path) {
    if (path == nullptr) return;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return;
    for (int i = 0; i < MaskWordCount(ctx); ++i) {
        const uint16_t word = ctx.backgroundMask[i];
        // Low byte first: the word 0x1234 is written as 0x34 then 0x12.
        const unsigned char bytes[2] = {static_cast<unsigned char>(word & 0xFF), static_cast<unsigned char>(word >> 8)};
        // A short write stops the loop, and the file is still closed, keeping the words already
        // written.
        if (std::fwrite(bytes, 1, 2, file) != 2) break;
    }
    std::fclose(file);
}

// A shorter file fills only the whole words it holds.
void ReloadMask(ScreenContext& ctx, const char* path) {
    if (path == nullptr) return;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return;
    unsigned char bytes[2];
    // Reading stops at the first incomplete pair, so an odd trailing byte is ignored and the words
    // past the file's end keep their values.
    for (int i = 0; i < MaskWordCount(ctx) && std::fread(bytes, 1, 2, file) == 2; ++i)
        ctx.backgroundMask[i] = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    std::fclose(file);
}

}  // namespace
}  // namespace tessellor

extern "C" TESSELLOR_API void SkyplateReloadBackgroudData(ScreenContext* ctx, const char* path) {
    tessellor::ReloadMask(*ctx, path);
}

extern "C" TESSELLOR_API void SkyplateSaveBackgroudData(ScreenContext* ctx, const char* path) {
    tessellor::SaveMask(*ctx, path);
}

extern "C" TESSELLOR_API void SkyplateStartRecordBackgroud(ScreenContext* ctx) {
    tessellor::ResetBackgroundMask(*ctx);
    ctx->recording = 1;
}

// Recording stops before the save, and a null path only stops recording.
extern "C" TESSELLOR_API void SkyplateStopRecordBackgroud(ScreenContext* ctx, const char* path) {
    ctx->recording = 0;
    tessellor::SaveMask(*ctx, path);
}
