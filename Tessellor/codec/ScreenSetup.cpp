/*
 * Builds the library's set-up parameters from a frame model and runs set-up in the order the
 * library requires. A model becomes ScreenFigures, which become ScreenSetupParams. ContextArea
 * gives a zero-filled area freed with std::free. SetUpScreen writes the virtual edge LEDs, calls
 * set-up, then sets the two flags.
 */
#include "Tessellor/codec/ScreenSetup.h"

#include "Tessellor/codec/FrameModels.h"

#include <cstdlib>
#include <new>

namespace tessellor::codec {

ScreenFigures FiguresOf(const FrameModel& model) {
    ScreenFigures figures;
    figures.geometry = model.geometry;
    figures.extraX = model.extraX;
    figures.extraY = model.extraY;
    figures.jumpLimit = model.jumpLimit;
    return figures;
}

ScreenSetupParams SetupParams(const ScreenFigures& figures) {
    const FrameGeometry& g = figures.geometry;
    ScreenSetupParams params{};
    params.diagonal = g.diagonal;
    params.ledsX = g.ledsX;
    params.ledsY = g.ledsY;
    params.beamsX = g.beamsX;
    params.beamsY = g.beamsY;
    params.gapX = g.gapX;
    params.gapY = g.gapY;
    // A 1.0 by 1.0 active area keeps output positions normalised to 0..1.
    params.width = 1.0f;
    params.height = 1.0f;
    params.jumpLimit = figures.jumpLimit;
    params.spare1 = figures.spare1;
    params.spare2 = figures.spare2;
    params.spare3 = figures.spare3;
    // The library ignores this field, because set-up always sets fastFrame itself.
    params.fastFrameRequest = 1;
    return params;
}

void ContextArea::Free::operator()(ScreenContext* context) const { std::free(context); }

ContextArea::ContextArea() {
    // calloc zero-fills the whole area, including the bytes after ScreenContext where the
    // responsive profile keeps its state.
    void* area = std::calloc(1, TESSELLOR_CONTEXT_AREA_BYTES);
    if (area == nullptr) throw std::bad_alloc();
    context_.reset(static_cast<ScreenContext*>(area));
}

void SetUpScreen(ScreenContext& context, const ScreenFigures& figures, SetupFunction setup) {
    // The virtual edge LEDs must be in the context before set-up runs.
    context.extraX = figures.extraX;
    context.extraY = figures.extraY;
    const ScreenSetupParams params = SetupParams(figures);
    setup(&context, &params);
    // Both are already 1 after set-up; the service sets them again, as the library's users are told to.
    context.fastFrame = 1;
    context.eraseBackground = 1;
}

}  // namespace tessellor::codec
