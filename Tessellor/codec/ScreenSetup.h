// A frame's screen set-up as the service does it, in one place for every
// caller of the core library: the zero-filled context area it sets aside, the
// set-up parameters from a frame model (or, in BlockScreenSetup.h, from the
// frame's own blocks), and the calling order around SkyplateScreenSetup.
#ifndef TESSELLOR_CODEC_SCREEN_SETUP_H
#define TESSELLOR_CODEC_SCREEN_SETUP_H

#include "Tessellor/codec/PayloadEncoder.h"
#include "Tessellor/include/Tessellor.h"

#include <memory>

namespace tessellor::codec {

struct FrameModel;

// What set-up takes from a frame.
struct ScreenFigures {
    FrameGeometry geometry;
    int extraX = 0;  // virtual edge LEDs at each end of the X row
    int extraY = 0;
    float jumpLimit = 50.0f;  // millimetres
    // Stored by the library, not used: the effects block's blob sizes and count.
    float spare1 = 0.0f;
    float spare2 = 0.0f;
    int spare3 = 0;
};

ScreenFigures FiguresOf(const FrameModel& model);
// Width and height 1.0, as the service passes them.
ScreenSetupParams SetupParams(const ScreenFigures& figures);

// A zero-filled area of TESSELLOR_CONTEXT_AREA_BYTES (the size the service
// sets aside) that owns one ScreenContext. Throws std::bad_alloc.
class ContextArea {
public:
    ContextArea();
    ScreenContext* get() const { return context_.get(); }
    ScreenContext& operator*() const { return *context_; }
    ScreenContext* operator->() const { return context_.get(); }

private:
    struct Free {
        void operator()(ScreenContext* context) const;
    };
    std::unique_ptr<ScreenContext, Free> context_;
};

// The library's set-up export, however the caller reaches it (linked, or
// bound by name as the service binds it).
using SetupFunction = int (*)(ScreenContext*, const ScreenSetupParams*);

// Sets up a zero-filled (or previously set-up) context: writes the virtual
// edge LEDs, runs set-up, then sets fastFrame and eraseBackground to 1.
void SetUpScreen(ScreenContext& context, const ScreenFigures& figures, SetupFunction setup);
// The same with the linked library's export (inline: callers that bind the
// library by name never reference it).
inline void SetUpScreen(ScreenContext& context, const ScreenFigures& figures) {
    SetUpScreen(context, figures, SkyplateScreenSetup);
}
// A fresh area set up with the linked library's export.
inline ContextArea SetUpArea(const ScreenFigures& figures) {
    ContextArea area;
    SetUpScreen(*area, figures);
    return area;
}

}  // namespace tessellor::codec

#endif  // TESSELLOR_CODEC_SCREEN_SETUP_H
