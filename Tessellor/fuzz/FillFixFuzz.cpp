// libFuzzer target: the first bytes pick a frame model, the rest is one raw
// scan payload. Fill and fix must stay within the context whatever arrives.
#include "Tessellor/codec/FrameModels.h"
#include "Tessellor/include/Tessellor.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const auto &models = tessellor::codec::KnownFrameModels();
    const auto &model = models[data[0] % models.size()];
    static ScreenContext *ctx = static_cast<ScreenContext *>(std::calloc(1, TESSELLOR_CONTEXT_AREA_BYTES));
    std::memset(ctx, 0, TESSELLOR_CONTEXT_AREA_BYTES);
    ctx->extraX = model.extraX;
    ctx->extraY = model.extraY;
    ScreenSetupParams p{};
    p.diagonal = model.geometry.diagonal;
    p.ledsX = model.geometry.ledsX;
    p.ledsY = model.geometry.ledsY;
    p.beamsX = model.geometry.beamsX;
    p.beamsY = model.geometry.beamsY;
    p.gapX = model.geometry.gapX;
    p.gapY = model.geometry.gapY;
    p.width = p.height = 1.0f;
    SkyplateScreenSetup(ctx, &p);
    SkyPlateDataFill(ctx, data + 1, static_cast<int>(size - 1));
    SkyplateDataFix(ctx);
    return 0;
}
