/*
 * Shows a full-screen black dialog that draws the live touch stream. Start sizes the dialog to a
 * display, records the start time and connects the receiver. The receiver's thread passes each
 * packet through OnTouches into trails_, and a 30 ms timer retries a lost connection every three
 * seconds and repaints the canvas. OnPaint takes a snapshot of the trails and draws a status line,
 * then each touch with its trail. Escape or closing stops the timer and disconnects the receiver
 * before the modal loop ends.
 */
#include "SkyPlateFrame/touchview/TouchViewDialog.h"

#include <algorithm>
#include <chrono>

#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/intl.h>
#include "SkyPlateFrame/window/KeyCanvas.h"

namespace skyplate::frame::touchview {

namespace {

constexpr int kMinRadius = 14;   // pixels: a touch the frame reports as tiny still shows
constexpr int kMaxRadius = 240;  // pixels: a palm does not cover the screen
// The waiting notice appears only after 1.5 s with no packet, so it does not flash while the
// stream starts.
constexpr double kIdleNoticeSeconds = 1.5;

// Each touch takes a colour by its identifier modulo these eight entries.
const wxColour kPalette[] = {{255, 80, 80},   {80, 200, 255}, {120, 255, 120}, {255, 210, 60},
                             {220, 120, 255}, {255, 150, 60}, {80, 255, 220},  {255, 110, 190}};

// The colour faded toward the black background by share (1 = full colour).
wxColour Faded(const wxColour& colour, double share) {
    // Trail shares can drop below zero, because an ended touch keeps points older than
    // kTrailSeconds.
    share = std::clamp(share, 0.0, 1.0);
    return wxColour(static_cast<unsigned char>(colour.Red() * share),
                    static_cast<unsigned char>(colour.Green() * share),
                    static_cast<unsigned char>(colour.Blue() * share));
}

}  // namespace

TouchViewDialog::TouchViewDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("SkyPlate Touch View"), wxDefaultPosition, wxDefaultSize,
               wxBORDER_NONE | wxSTAY_ON_TOP),
      refreshTimer_(this) {
    SetBackgroundColour(*wxBLACK);
    canvas_ = AddKeyCanvas(this);  // Escape from a real key press, with or without a window manager
    // Paint is bound on the canvas because OnRefresh invalidates the canvas, not the dialog.
    canvas_->Bind(wxEVT_PAINT, &TouchViewDialog::OnPaint, this);
    Bind(wxEVT_CHAR_HOOK, &TouchViewDialog::OnKey, this);
    Bind(wxEVT_TIMER, &TouchViewDialog::OnRefresh, this);
    Bind(wxEVT_CLOSE_WINDOW, &TouchViewDialog::OnClose, this);
}

TouchViewDialog::~TouchViewDialog() {
    // This repeats what OnClose does, so a view destroyed without closing also stops both.
    refreshTimer_.Stop();
    receiver_.Disconnect();
}

void TouchViewDialog::Start() {
    const int displayIndex = wxDisplay::GetFromWindow(GetParent() ? GetParent() : this);
    // If the window's display is not found, display 0 is used.
    const wxRect area = wxDisplay(displayIndex == wxNOT_FOUND ? 0u : unsigned(displayIndex)).GetGeometry();
    SetSize(area);
    ShowFullScreen(true, wxFULLSCREEN_ALL);
    startedAt_ = Now();
    TryToListen();
    refreshTimer_.Start(kRefreshMs);
}

void TouchViewDialog::TryToListen() {
    // The time is stamped before connecting, so a failed attempt also waits kReconnectSeconds
    // before OnRefresh retries.
    lastConnectAttempt_ = Now();
    if (!receiver_.Connect()) return;
    // The callback is set before Start, so packets from the first one on reach the trails.
    receiver_.SetCallback(&TouchViewDialog::OnTouches, this);
    receiver_.Start();
}

void TouchViewDialog::OnTouches(const ZelSource::ZelTUIOTouchList& current, void* self) {
    // This runs on the receiver's thread and touches only trails_, which takes its own lock.
    static_cast<TouchViewDialog*>(self)->trails_.Update(current, Now());
}

double TouchViewDialog::Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void TouchViewDialog::OnRefresh(wxTimerEvent&) {
    // A view opened before the service was up starts showing touches once it is.
    if (!receiver_.IsConnected() && Now() - lastConnectAttempt_ >= kReconnectSeconds) TryToListen();
    // Passing false skips the background erase, because OnPaint clears through its buffered DC.
    canvas_->Refresh(false);
}

void TouchViewDialog::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(canvas_);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    const wxSize size = canvas_->GetClientSize();
    const double now = Now();
    // Snapshot returns copies and drops faded tracks, so drawing does not hold the trails' lock.
    const std::vector<TouchTrace> traces = trails_.Snapshot(now);

    dc.SetFont(wxFont(wxFontInfo(14)));
    dc.SetTextForeground(wxColour(160, 160, 160));
    wxString status;
    // The count shown includes ended touches that are still fading.
    if (!receiver_.IsConnected())
        status = _("The service's touch stream (TCP port 3000) cannot be reached.");
    else if (trails_.Packets() == 0 && now - startedAt_ > kIdleNoticeSeconds)
        status = _("Waiting for the touch stream: is the XML stream output of the frame switched on?");
    else
        status = wxString::Format(_("Touches on the frame: %d"), int(traces.size()));
    dc.DrawText(status + "    " + _("Escape closes the touch view."), 20, 16);

    dc.SetFont(wxFont(wxFontInfo(18).Bold()));
    for (const TouchTrace& trace : traces) {
        // The cast to unsigned keeps a negative identifier a valid index.
        const wxColour& colour = kPalette[static_cast<unsigned>(trace.id) % std::size(kPalette)];
        auto toScreen = [&](float x, float y) { return wxPoint(int(x * size.x), int(y * size.y)); };
        // The trail: older segments darker.
        for (size_t i = 1; i < trace.trail.size(); ++i) {
            const double age = now - trace.trail[i].time;
            // A segment ending at a point 0.5 s old on a touch that is down is drawn at share 1 ×
            // (1 - 0.5) = 0.5.
            dc.SetPen(wxPen(Faded(colour, trace.fade * (1.0 - age / TouchTrails::kTrailSeconds)), 4));
            dc.DrawLine(toScreen(trace.trail[i - 1].x, trace.trail[i - 1].y),
                        toScreen(trace.trail[i].x, trace.trail[i].y));
        }
        const wxPoint at = toScreen(trace.x, trace.y);
        // Size fractions become radii, so a width of 0.02 on a 1920-pixel screen gives 19 px, and
        // 0.005 gives 4 px, clamped to 14.
        const int rx = std::clamp(int(trace.width * size.x / 2), kMinRadius, kMaxRadius);
        const int ry = std::clamp(int(trace.height * size.y / 2), kMinRadius, kMaxRadius);
        dc.SetPen(wxPen(Faded(colour, trace.fade), 3));
        dc.SetBrush(wxBrush(Faded(colour, trace.fade * 0.35)));
        dc.DrawEllipse(at.x - rx, at.y - ry, 2 * rx, 2 * ry);
        dc.SetTextForeground(Faded(colour, trace.fade));
        dc.DrawText(wxString::Format("%d", trace.id), at.x + rx + 6, at.y - ry - 6);
    }
}

void TouchViewDialog::OnKey(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE)
        Close();
    else
        event.Skip();
}

void TouchViewDialog::OnClose(wxCloseEvent&) {
    refreshTimer_.Stop();
    receiver_.Disconnect();
    // Skip is not called, so the default close handling does not run.
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

void ShowTouchView(wxWindow* parent) {
    TouchViewDialog view(parent);
    view.Start();
    view.ShowModal();
}

}  // namespace skyplate::frame::touchview
