#pragma once
// The live touch view: covers the screen in black and draws every touch of the service's XML touch
// stream as it arrives (a circle as large as the touch, its identifier, a fading trail), so that an
// installer sees at a glance that a frame works after mounting or calibration. Escape closes it.
//
// Threads: the receiver's thread only feeds the trails; painting and the refresh timer run on the
// toolkit thread.
#include <wx/dialog.h>
#include <wx/timer.h>

#include "SkyPlateFrame/touchview/TouchTrails.h"
#include "SkyPlateFrame/tuio/ZelTUIO.h"

namespace skyplate::frame::touchview {

class TouchViewDialog : public wxDialog {
public:
    static constexpr int kRefreshMs = 30;
    static constexpr double kReconnectSeconds = 3.0;  // between attempts (each failed one is logged)

    explicit TouchViewDialog(wxWindow* parent);
    ~TouchViewDialog() override;

    // Goes full screen on the parent's display and starts listening; while the stream cannot be reached
    // it shows a notice and tries again every three seconds. Call before ShowModal.
    void Start();
    bool Listening() const { return receiver_.IsConnected(); }
    TouchTrails& Trails() { return trails_; }
    // The clock of the trails: seconds of the steady clock.
    static double Now();

private:
    void TryToListen();
    static void OnTouches(const ZelSource::ZelTUIOTouchList& current, void* self);
    void OnPaint(wxPaintEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnRefresh(wxTimerEvent& event);
    void OnClose(wxCloseEvent& event);

    TouchTrails trails_;
    ZelSource::ZelTUIO receiver_;
    wxTimer refreshTimer_;
    wxWindow* canvas_ = nullptr;  // the focusable child that paints and takes the keys
    double startedAt_ = 0;
    double lastConnectAttempt_ = 0;
};

// Opens the view modally over the parent's display and returns when it was closed.
void ShowTouchView(wxWindow* parent);

}  // namespace skyplate::frame::touchview
