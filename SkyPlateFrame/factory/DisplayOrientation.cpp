/*
 * Reads the primary display's rotation from the X server through XRandR and turns it into quarter
 * turns, behind a process-wide source that can replace the reading. ReadPrimaryDisplayOrientation
 * opens a fresh connection for each call and hands it to ReadFromDisplay, which picks the primary
 * output or else the first lit one; QuarterTurns converts that output's rotation.
 * CurrentDisplayOrientation holds sourceLock while it reads, so SetDisplayOrientationSource waits
 * for any reading in progress.
 */
#include "SkyPlateFrame/factory/DisplayOrientation.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "ZelSource/ZelLog.h"

namespace skyplate::frame {

namespace {

std::mutex sourceLock;
OrientationSource source;  // under sourceLock
// Set by the first failed open and never cleared, so the no-display line is logged once per
// process.
std::atomic<bool> noDisplayLogged{false};

int QuarterTurns(Rotation rotation) {
    // Only the four rotation bits are compared, so a value that also carries other bits, such as a
    // reflection, still matches; RR_Rotate_90 with RR_Reflect_X gives 1.
    switch (rotation & (RR_Rotate_0 | RR_Rotate_90 | RR_Rotate_180 | RR_Rotate_270)) {
        case RR_Rotate_90:
            return 1;
        case RR_Rotate_180:
            return 2;
        case RR_Rotate_270:
            return 3;
        default:
            return 0;
    }
}

// The rotation of the output's CRTC; none when the output is not lit.
bool OutputRotation(Display* display, XRRScreenResources* resources, RROutput output, Rotation& rotation) {
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
    if (!info) return false;
    // A connected output with no CRTC is switched off, so it counts as not lit.
    const bool lit = info->connection == RR_Connected && info->crtc != 0;
    if (lit) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc);
        if (crtc) rotation = crtc->rotation;
        XRRFreeCrtcInfo(crtc);
        XRRFreeOutputInfo(info);
        // Rotation is changed only when the CRTC info was read.
        return crtc != nullptr;
    }
    XRRFreeOutputInfo(info);
    return false;
}

int ReadFromDisplay(Display* display) {
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return 0;
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources) return 0;
    Rotation rotation = RR_Rotate_0;
    const RROutput primary = XRRGetOutputPrimary(display, root);
    // A primary of 0 means none is named. The outputs are then tried in resource order; when none
    // is lit, rotation stays RR_Rotate_0 and the result is 0.
    if (primary == 0 || !OutputRotation(display, resources, primary, rotation)) {
        for (int i = 0; i < resources->noutput; ++i)
            if (OutputRotation(display, resources, resources->outputs[i], rotation)) break;
    }
    XRRFreeScreenResources(resources);
    return QuarterTurns(rotation);
}

}  // namespace

int ReadPrimaryDisplayOrientation() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        // Every poll would say the same; once is enough.
        if (!noDisplayLogged.exchange(true)) {
            const char* name = std::getenv("DISPLAY");
            ZEL_INFO(L"No X display at \"%s\" (a Wayland-only session?): display orientation taken as 0",
                     name ? name : "");
        }
        return 0;
    }
    const int orientation = ReadFromDisplay(display);
    XCloseDisplay(display);
    return orientation;
}

int CurrentDisplayOrientation() {
    std::lock_guard<std::mutex> guard(sourceLock);
    return source ? source() : ReadPrimaryDisplayOrientation();
}

void SetDisplayOrientationSource(OrientationSource replacement) {
    std::lock_guard<std::mutex> guard(sourceLock);
    source = std::move(replacement);
}

}  // namespace skyplate::frame
