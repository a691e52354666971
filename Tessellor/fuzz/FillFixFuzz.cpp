// libFuzzer target: the first bytes pick a frame model, the rest is one raw
// scan payload. Fill and fix must stay within the context whatever arrives.
#include "Tessellor/codec/FrameModels.h"
#include "Tessellor/codec/ScreenSetup.h"
#include "Tessellor/include/Tessellor.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::vector<tessellor::codec::FrameModel> models = tessellor::codec::InfraredFrameModels();
    const auto& model = models[data[0] % models.size()];
    static tessellor::codec::ContextArea area;
    std::memset(area.get(), 0, TESSELLOR_CONTEXT_AREA_BYTES);
    tessellor::codec::SetUpScreen(*area, tessellor::codec::FiguresOf(model));
    SkyPlateDataFill(area.get(), data + 1, static_cast<int>(size - 1));
    SkyplateDataFix(area.get());
    return 0;
}
