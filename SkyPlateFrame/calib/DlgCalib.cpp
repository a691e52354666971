#include "SkyPlateFrame/calib/DlgCalib.h"

#include <wx/dcbuffer.h>
#include <wx/msgdlg.h>
#include <wx/display.h>
#include <wx/time.h>
#include <wx/utils.h>

#include "Protocol/DeviceIdentifier.h"
#include "Protocol/RpcMessage.h"

#include "SkyPlateFrame/calib/DlgTBox.h"
#include "SkyPlateFrame/calib/PendingCalibration.h"
#include "SkyPlateFrame/rpc/RpcClient.h"
#include "SkyPlateFrame/rpc/ZelRPC.h"
#include "SkyPlateFrame/window/KeyCanvas.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::frame::calib {

namespace {

constexpr int kTargetDiameter = 20;
constexpr int kCrossHalfLength = 25;
constexpr int kFrameListAnswerLength = 1024;

}  // namespace

DlgCalib::DlgCalib(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "SkyPlate Calibrate", wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxSTAY_ON_TOP),
      session_(*this),
      stepTimer_(this, kStepTimerId) {
    SetBackgroundColour(*wxBLACK);
    canvas_ = AddKeyCanvas(this);  // Escape from a real key press, with or without a window manager
    canvas_->Bind(wxEVT_PAINT, &DlgCalib::OnPaint, this);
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
    collector_.SetTargets(TargetShares());
    LearnFrameSlot();

    if (!session_.Prepare()) return false;
    SleepMs(kSettleMs);
    if (!receiver_.Connect()) return false;
    receiver_.SetCallback(&DlgCalib::OnTouches, this);
    receiver_.Start();
    stepTimer_.Start(kStepTimerMs);
    shownSince_ = wxGetLocalTimeMillis();
    SetInitialized(true);
    return true;
}

std::array<PlanePoint, CalibrationCollector::kPointCount> DlgCalib::TargetShares() const {
    std::array<PlanePoint, CalibrationCollector::kPointCount> shares{};
    for (size_t i = 0; i < shares.size(); ++i)
        shares[i] = {ScreenShareX(screen_, targets_[i]), ScreenShareY(screen_, targets_[i])};
    return shares;
}

// The stream carries every frame's touches, each identified by its frame's slot in the service. The
// service gives frames their slots in the order it finds them, and lists them in that order: the selected
// frame's place in the list is its slot (unless frames were unplugged and others plugged in since; then
// its taps are not taken and the targets can only be skipped, never filled from another frame).
void DlgCalib::LearnFrameSlot() {
    std::vector<uint8_t> answer(kFrameListAnswerLength, 0);
    bool ok = false;
    const int length =
        rpc::RpcRequest(protocol::RPC_COMMAND_LIST_DEVICES, answer.data(), ok, nullptr, 0, kFrameListAnswerLength);
    if (!ok || length <= 0) return;
    const auto frames = protocol::ParseDeviceList(answer.data(), size_t(length));
    if (!frames) return;
    const std::string selected = rpc::SelectedRpcDevice().identifier.substr(0, 16);
    for (size_t i = 0; i < frames->size(); ++i)
        if ((*frames)[i].substr(0, 16) == selected) collector_.SetFrameSlot(int(i));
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

void DlgCalib::KeepSavedTable(const protocol::PointCalibrationItem& table) {
    frame_ = rpc::SelectedRpcDevice().identifier;
    KeepPendingCalibration(frame_, table);
}

void DlgCalib::OnTouches(const ZelSource::ZelTUIOTouchList& current, void* self) {
    auto* dialog = static_cast<DlgCalib*>(self);
    if (dialog->collector_.OnTouches(current)) dialog->CallAfter([dialog] { dialog->canvas_->Refresh(); });
}

void DlgCalib::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(canvas_);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    const wxPoint origin = canvas_->GetScreenPosition();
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
    // What to do, and the way out, in the middle of the screen below the centre target.
    dc.SetTextForeground(*wxWHITE);
    dc.SetFont(GetFont().Scaled(1.4f));
    wxString text = _("Touch the red target and lift your finger. Escape stops and keeps the old calibration.");
    if (offerSkip_) text += "\n" + _("The frame does not report this target. Press S to skip it, or Escape to stop.");
    const wxSize size = dc.GetMultiLineTextExtent(text);
    const wxSize client = canvas_->GetClientSize();
    dc.DrawLabel(text, wxRect((client.x - size.x) / 2, client.y * 2 / 3, size.x, size.y), wxALIGN_CENTER_HORIZONTAL);
}

void DlgCalib::OnKey(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
        PostClose(kCloseEscape);
    } else if (offerSkip_ && (event.GetKeyCode() == 'S' || event.GetKeyCode() == 's')) {
        collector_.SkipCurrent();
        canvas_->Refresh();
    } else {
        event.Skip();
    }
}

void DlgCalib::OnStepTimer(wxTimerEvent&) {
    if (ServiceLost()) return;
    if (collector_.PointCount() != shownTarget_) {
        shownTarget_ = collector_.PointCount();
        shownSince_ = wxGetLocalTimeMillis();
        offerSkip_ = false;
        canvas_->Refresh();
    } else if (!offerSkip_ && wxGetLocalTimeMillis() - shownSince_ >= kTargetPatienceMs) {
        offerSkip_ = true;
        canvas_->Refresh();
    }
    if (!collector_.IsComplete()) return;
    stepTimer_.Stop();
    PostClose(kCloseAllPointsTaken);
}

// The service went away (its connection closed): nothing can be taken or written any more. The message
// is a child of this dialog, so that it stands in front of the full-screen window that stays on top
// (a box of the main window's would be behind it), and says that the earlier table comes back later.
bool DlgCalib::ServiceLost() {
    const ZelSource::ZelRPC* client = rpc::RpcClient();
    if (client != nullptr && client->IsConnected()) return false;
    stepTimer_.Stop();
    finishing_ = true;
    ZEL_EXCEPTION(L"The service went away during calibration");
    wxMessageBox(_("Device undetected, please insert device.") + "\n" +
                     _("Calibration stopped. The frame's earlier calibration is put back once the program finds "
                       "the service again."),
                 _("Calibration"), wxOK | wxICON_WARNING | wxSTAY_ON_TOP, this);
    CloseWith(wxID_ABORT);
    return true;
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
            tableSettled_ = session_.RestoreSavedTable();  // the output switches stay as they are
            CloseWith(wxID_CANCEL);
            break;
        default:
            // Closed from outside (a window manager's close, Alt+F4): the table was cleared for the
            // taps, so the saved one goes back as with Escape.
            if (IsInitialized()) tableSettled_ = session_.RestoreSavedTable();
            CloseWith(wxID_CANCEL);
    }
    // The old table no longer needs keeping once the frame holds a table the user chose.
    if (tableSettled_) ForgetPendingCalibration(frame_);
}

void DlgCalib::FinishAllPointsTaken() {
    const std::optional<protocol::PointCalibrationItem> table = BuildCalibrationTable(collector_.Measured());
    if (!table) {  // fewer than three targets taken: nothing to calibrate with
        tableSettled_ = session_.RestoreSavedTable();
        return;
    }
    if (!session_.Commit(*table)) return;  // the frame stays busy: nothing to confirm
    DlgTBox confirm(this, _("Apply Calibration"));
    if (confirm.ShowModal() != wxID_YES)
        tableSettled_ = session_.RestoreSavedTable();
    else
        tableSettled_ = protocol::EncodeBlock(session_.WrittenTable()) == protocol::EncodeBlock(*table);
}

void DlgCalib::CloseWith(int code) {
    if (IsModal())
        EndModal(code);
    else
        Hide();
}

}  // namespace skyplate::frame::calib
