#include "SkyPlateFrame/calib/DlgCalib.h"

#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/utils.h>

#include "SkyPlateFrame/calib/DlgTBox.h"
#include "SkyPlateFrame/rpc/RpcClient.h"

namespace skyplate::frame::calib {

namespace {

constexpr int kTargetDiameter = 20;
constexpr int kCrossHalfLength = 25;

}  // namespace

DlgCalib::DlgCalib(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "SkyPlate Calibrate", wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxSTAY_ON_TOP),
      session_(*this),
      stepTimer_(this, kStepTimerId) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxBLACK);
    Bind(wxEVT_PAINT, &DlgCalib::OnPaint, this);
    Bind(wxEVT_CHAR_HOOK, &DlgCalib::OnKey, this);
    Bind(wxEVT_TIMER, &DlgCalib::OnStepTimer, this, kStepTimerId);
    Bind(wxEVT_CLOSE_WINDOW, &DlgCalib::OnFinish, this);
}

DlgCalib::~DlgCalib() {
    stepTimer_.Stop();
    receiver_.Disconnect();  // no callback may reach a dialog that is going away
}

bool DlgCalib::Initialize() {
    // The display the dialog is on, whole: on a second screen the targets go there.
    const int displayIndex = wxDisplay::GetFromWindow(GetParent() ? GetParent() : this);
    const wxRect area = wxDisplay(displayIndex == wxNOT_FOUND ? 0u : unsigned(displayIndex)).GetGeometry();
    SetSize(area);
    ShowFullScreen(true, wxFULLSCREEN_ALL);
    screen_ = {area.x, area.y, area.width, area.height};
    targets_ = TargetsFor(screen_);

    if (!session_.Prepare()) return false;
    SleepMs(kSettleMs);
    if (!receiver_.Connect()) return false;
    receiver_.SetCallback(&DlgCalib::OnTouches, this);
    receiver_.Start();
    stepTimer_.Start(kStepTimerMs);
    SetInitialized(true);
    return true;
}

void DlgCalib::Shutdown() {
    stepTimer_.Stop();
    receiver_.Disconnect();
    SetInitialized(false);
}

bool DlgCalib::Request(uint32_t command, void* answer, const void* payload, int length, int expected) {
    bool ok = false;
    rpc::RpcRequest(command, answer, ok, payload, length, expected);
    return ok;
}

bool DlgCalib::MayUseFrame() {
    int reachable = 0;
    return IsMultiAccessAvailable(reachable);
}

void DlgCalib::SleepMs(unsigned ms) { wxMilliSleep(ms); }

void DlgCalib::OnTouches(const ZelSource::ZelTUIOTouchList& current, void* self) {
    auto* dialog = static_cast<DlgCalib*>(self);
    if (dialog->collector_.OnTouches(current)) dialog->CallAfter([dialog] { dialog->Refresh(); });
}

void DlgCalib::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    const wxPoint origin = GetScreenPosition();
    const int current = collector_.PointCount();
    for (int i = 0; i < CalibrationCollector::kPointCount; ++i) {
        const wxPoint at(targets_[i].x - origin.x, targets_[i].y - origin.y);
        if (i == current) {
            dc.SetBrush(*wxRED_BRUSH);
            dc.SetPen(*wxRED_PEN);
        } else {
            dc.SetBrush(*wxWHITE_BRUSH);  // outlined with the pen left from the previous target
        }
        dc.DrawEllipse(at.x - kTargetDiameter / 2, at.y - kTargetDiameter / 2, kTargetDiameter, kTargetDiameter);
        dc.SetPen(*wxWHITE_PEN);
        dc.DrawLine(at.x - kCrossHalfLength, at.y, at.x + kCrossHalfLength, at.y);
        dc.DrawLine(at.x, at.y - kCrossHalfLength, at.x, at.y + kCrossHalfLength);
    }
}

void DlgCalib::OnKey(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE)
        PostClose(kCloseEscape);
    else
        event.Skip();
}

void DlgCalib::OnStepTimer(wxTimerEvent&) {
    if (!collector_.IsComplete()) return;
    stepTimer_.Stop();
    PostClose(kCloseAllPointsTaken);
}

void DlgCalib::PostClose(int number) {
    auto* event = new wxCloseEvent(wxEVT_CLOSE_WINDOW, number);
    event->SetEventObject(this);
    event->SetCanVeto(true);
    wxQueueEvent(this, event);
}

void DlgCalib::OnFinish(wxCloseEvent& event) {
    if (finishing_) return;  // a second close while the first is being handled changes nothing
    finishing_ = true;
    stepTimer_.Stop();
    switch (event.GetId()) {
        case kCloseAllPointsTaken:
            FinishAllPointsTaken();
            CloseWith(wxID_OK);
            break;
        case kCloseEscape:
            session_.RestoreSavedTable();  // the output switches stay as they are
            CloseWith(wxID_CANCEL);
            break;
        default:  // closed from outside: nothing is written back
            CloseWith(wxID_CANCEL);
    }
}

void DlgCalib::FinishAllPointsTaken() {
    if (!session_.Commit(collector_.Points())) return;  // the frame stays busy: nothing to confirm
    DlgTBox confirm(this, _("Apply Calibration"));
    if (confirm.ShowModal() != wxID_YES) session_.RestoreSavedTable();
}

void DlgCalib::CloseWith(int code) {
    if (IsModal())
        EndModal(code);
    else
        Hide();
}

}  // namespace skyplate::frame::calib
