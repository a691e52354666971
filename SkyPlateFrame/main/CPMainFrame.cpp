#include "SkyPlateFrame/main/CPMainFrame.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "ZelSource/ZelLog.h"

namespace skyplate::frame {

wxDEFINE_EVENT(EVT_MAIN_WINDOW_REFRESH, wxThreadEvent);

namespace {

constexpr int kClientWidth = 380;
constexpr int kClientHeight = 486;
// The product information rows: label at x 14, 114 wide and right-aligned; the value beside it.
constexpr int kLabelX = 14;
constexpr int kLabelWidth = 114;
constexpr int kValueX = kLabelX + kLabelWidth + 4;
constexpr int kValueWidth = 215;
constexpr int kRowHeight = 25;
const wxColour kValueBackground(224, 224, 224);
// The bottom row (Done, Cancel, Apply) ends at x 367 with 5 pixels between the buttons.
constexpr int kBottomRowRight = 367;
constexpr int kBottomRowGap = 5;
constexpr int kFrameHealthLeft = 10;  // the Frame Health button, left of the bottom row
// The setting buttons may grow to 164 pixels: 190 + 164 is the group box's inner edge.
constexpr int kSettingButtonMaxWidth = 164;

// Room a button needs beside its text: the toolkit's border and padding on both sides, and some air.
constexpr int kButtonTextMargin = 20;

// A button too narrow for its (translated) text grows to fit it, at most to maxWidth. Measured from the
// text: a button's best size is never below the size it was made with.
void WidenToFit(wxButton* button, int maxWidth) {
    const wxSize size = button->GetSize();
    const int needed = button->GetTextExtent(button->GetLabelText()).x + kButtonTextMargin;
    const int wanted = std::min(std::max(size.x, needed), maxWidth);
    if (wanted != size.x) button->SetSize(wxSize(wanted, size.y));
}

}  // namespace

CPMainFrame::CPMainFrame(bool calibrateMode)
    : wxDialog(nullptr, wxID_ANY, wxString::Format("%s - %s", _("SkyPlate Configuration"), kProgramVersionText),
               wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      MainWindowModel(calibrateMode) {
    Bind(wxEVT_INIT_DIALOG, &CPMainFrame::OnInitDialog, this);
    Bind(wxEVT_BUTTON, &CPMainFrame::OnCommand, this);
    Bind(wxEVT_RADIOBUTTON, &CPMainFrame::OnCommand, this);
    Bind(wxEVT_COMBOBOX, &CPMainFrame::OnCommand, this);
    Bind(EVT_MAIN_WINDOW_REFRESH, &CPMainFrame::OnRefresh, this);
    Bind(wxEVT_CLOSE_WINDOW, &CPMainFrame::OnClose, this);
}

CPMainFrame::~CPMainFrame() {
    // The monitor thread calls into this object (PostRefresh); it ends before the window goes.
    Stop();
}

bool CPMainFrame::Initialize() {
    BuildControls();
    return MainWindowModel::Initialize();
}

void CPMainFrame::BuildControls() {
    if (built_) return;
    built_ = true;
    SetClientSize(kClientWidth, kClientHeight);
    const wxSize fixed = GetSize();
    SetMinSize(fixed);
    SetMaxSize(fixed);

    new wxStaticBox(this, wxID_ANY, _("Product Information"), wxPoint(10, 12), wxSize(349, 277));
    const wxString labels[] = {_("Current Device: "), _("Product Type: "), _("Touches: "),
                               _("LCD Type: "),       _("Firmware: "),     _("Device Status: ")};
    const int rows[] = {51, 96, 127, 158, 189, 220};
    for (int i = 0; i < 6; ++i) {
        // The label's text sits level with the value beside it.
        new wxStaticText(this, wxID_ANY, labels[i], wxPoint(kLabelX, rows[i] + 4), wxSize(kLabelWidth, -1),
                         wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    }
    chooser_ = new wxComboBox(this, ID_FRAME_CHOOSER, wxEmptyString, wxPoint(kValueX, 50),
                              wxSize(kValueWidth, kRowHeight), 0, nullptr, wxCB_DROPDOWN | wxCB_READONLY);
    auto value = [this](int y, const wxString& text) {
        auto* field =
            new wxTextCtrl(this, wxID_ANY, text, wxPoint(kValueX, y), wxSize(kValueWidth, kRowHeight), wxTE_READONLY);
        field->SetBackgroundColour(kValueBackground);
        field->DisableFocusFromKeyboard();  // read-only: Tab goes past it
        return field;
    };
    productType_ = value(96, _("Quillant MultiTouch Device"));
    touches_ = value(127, wxEmptyString);
    lcdType_ = value(158, wxEmptyString);
    firmware_ = value(189, wxEmptyString);
    deviceStatus_ = value(220, _("Device Inserted"));

    new wxStaticBox(this, wxID_ANY, _("Setting"), wxPoint(10, 295), wxSize(349, 110));
    new wxStaticText(this, wxID_ANY, _("Mode: "), wxPoint(30, 318));
    multiTouch_ = new wxRadioButton(this, ID_MULTITOUCH, _("MultiTouch"), wxPoint(100, 316), wxDefaultSize, wxRB_GROUP);
    mouse_ = new wxRadioButton(this, ID_MOUSE, _("Mouse"), wxPoint(230, 316));
    // Buttons keep their width unless a translation needs more; the setting buttons then grow up to the
    // group box's edge, and the bottom row grows leftwards from the window's right margin.
    calibration_ = new wxButton(this, ID_CALIBRATION, _("Calibration"), wxPoint(30, 340), wxSize(148, 26));
    auto* advanced = new wxButton(this, ID_ADVANCED_SETTING, _("Advanced Setting"), wxPoint(190, 340), wxSize(148, 26));
    auto* reset = new wxButton(this, ID_RESET, _("Reset"), wxPoint(30, 370), wxSize(148, 26));
    for (wxButton* button : {calibration_, advanced, reset}) WidenToFit(button, kSettingButtonMaxWidth);
    // Beside Reset, where the box has room: the live view of the touch stream.
    if (ProgramHooks().touchView) {
        auto* touchView = new wxButton(this, ID_TOUCH_VIEW, _("Touch View"), wxPoint(190, 370), wxSize(148, 26));
        WidenToFit(touchView, kSettingButtonMaxWidth);
    }

    auto* done = new wxButton(this, wxID_OK, _("Done"), wxDefaultPosition, wxSize(64, 28));
    auto* cancel = new wxButton(this, wxID_CANCEL, _("Cancel"), wxDefaultPosition, wxSize(64, 28));
    auto* apply = new wxButton(this, wxID_APPLY, _("Apply"), wxDefaultPosition, wxSize(64, 28));
    int right = kBottomRowRight;
    for (wxButton* button : {apply, cancel, done}) {
        WidenToFit(button, kClientWidth);
        right -= button->GetSize().x;
        button->Move(right, 421);
        right -= kBottomRowGap;
    }
    // Left of the bottom row, in the room it leaves: what each LED and receiver of the frame sees.
    if (ProgramHooks().frameHealth) {
        const int room = right - kFrameHealthLeft;
        auto* health = new wxButton(this, ID_FRAME_HEALTH, wxGETTEXT_IN_CONTEXT("button", "Frame Health"),
                                    wxPoint(kFrameHealthLeft, 421), wxSize(std::min(100, room), 28));
        WidenToFit(health, room);
    }
    apply->Enable(false);
    SetApplyButton(apply);
    done->SetDefault();  // Enter is Done; Escape is Cancel (the dialog's cancel identifier)
    new wxStaticText(this, wxID_ANY, _("Quillant"), wxPoint(14, 460));
}

void CPMainFrame::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();
    if (CalibrateMode()) StartCalibration(PreferredFrame());
}

void CPMainFrame::StartCalibration(const std::string& frame) {
    if (calibrationOpen_ || calibration_ == nullptr) return;
    if (!frame.empty() && !ChooseFrameNamed(frame)) {
        ZEL_EXCEPTION(L"No frame %s to calibrate", frame.c_str());
        wxMessageBox(wxString::Format(_("The frame %s is not attached: nothing was calibrated."), frame),
                     _("Calibration"), wxOK | wxICON_WARNING, this);
        if (CalibrateMode()) Close();
        return;
    }
    ChooserChanged();
    wxCommandEvent click(wxEVT_BUTTON, ID_CALIBRATION);
    click.SetEventObject(calibration_);
    wxPostEvent(this, click);
}

void CPMainFrame::OnCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case wxID_CANCEL:
            Close();
            break;
        case wxID_APPLY:
            ApplyChanges();
            break;
        case wxID_OK:
            ApplyChanges();
            Close();
            break;
        case ID_MULTITOUCH:
        case ID_MOUSE:
            SetMultiTouchChosen(multiTouch_->GetValue());
            MarkChanged();
            break;
        case ID_FRAME_CHOOSER:
            ChooseFrame(chooser_->GetSelection());
            break;
        case ID_ADVANCED_SETTING:
            RunAdvancedSetting();
            break;
        case ID_CALIBRATION:
            RunCalibration();
            break;
        case ID_TOUCH_VIEW:
            if (ProgramHooks().touchView) ProgramHooks().touchView(this);
            break;
        case ID_FRAME_HEALTH:
            if (ProgramHooks().frameHealth) ProgramHooks().frameHealth(this);
            break;
        case ID_RESET:
            if (ProgramHooks().resetToFactory) ProgramHooks().resetToFactory(this, *this, Blocks());
            break;
        default:
            event.Skip();
    }
}

void CPMainFrame::OnClose(wxCloseEvent&) {
    // Closing the modal main window ends its modal run, and with it the program.
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

void CPMainFrame::ShowNotice(const wxString& text, const wxString& caption) {
    wxMessageBox(text, caption, wxOK | wxCENTRE, this);
}

// A dialog made by a part's factory is a wxDialog and a CPWindow; one that is not is a fault of that part.
static CPWindow* SettingsWindowOf(wxDialog* dialog) {
    CPWindow* window = dialog == nullptr ? nullptr : dynamic_cast<CPWindow*>(dialog);
    if (window == nullptr) ZEL_EXCEPTION(L"A settings dialog that is no CPWindow was not opened");
    return window;
}

void CPMainFrame::RunAdvancedSetting() {
    const MainWindowHooks::DialogFactory& factory = ProgramHooks().advancedSettingDialog;
    if (!factory) return;
    WindowLockGuard lock(*this, LOCK_SITE_ADVANCED_SETTING);
    wxDialog* dialog = factory(this);
    if (dialog == nullptr) return;
    CPWindow* window = SettingsWindowOf(dialog);
    int reachable = 0;
    if (window != nullptr && !IsMultiAccessAvailable(reachable))
        ShowNotice(FrameBusyNotice(), _("Message"));
    else if (window != nullptr && window->Initialize())
        dialog->ShowModal();
    dialog->Destroy();
}

// The usual notice for a frame the service does not let us use; when no frame is attached at all
// it would mislead, so a second line says so.
wxString CPMainFrame::FrameBusyNotice() const {
    wxString notice = _("Device was resetting, please try later.");
    if (ChooserEntries().empty()) notice += "\n" + _("No frame is attached.");
    return notice;
}

void CPMainFrame::RunCalibration() {
    const MainWindowHooks::DialogFactory& factory = ProgramHooks().calibrationDialog;
    if (!factory) return;
    calibrationOpen_ = true;
    if (CalibrateMode()) Hide();
    wxDialog* dialog = nullptr;
    {
        WindowLockGuard lock(*this, LOCK_SITE_CALIBRATION);
        dialog = factory(this);
        // The check for a linearity table of the system's own tablet settings finds none here: this
        // system keeps no such table, so calibration always goes ahead.
        if (CPWindow* window = SettingsWindowOf(dialog)) RunCalibrationDialog(*dialog, *window);
    }
    if (CalibrateMode()) {
        // Started to calibrate: the program ends with the calibration.
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        wxPostEvent(this, cancel);
    }
    calibrationOpen_ = false;
    if (dialog != nullptr) dialog->Destroy();
}

void CPMainFrame::RunCalibrationDialog(wxDialog& dialog, CPWindow& window) {
    int reachable = 0;
    if (!IsMultiAccessAvailable(reachable)) {
        ShowNotice(FrameBusyNotice(), _("Message"));
    } else if (window.Initialize()) {
        // Abort: the dialog ended because the service went, and has said so in front of its screen.
        serviceLossTold_ = dialog.ShowModal() == wxID_ABORT;
        window.Shutdown();
    } else if (IsMultiAccessAvailable(reachable), reachable != 0) {
        // A service gone while the dialog prepared the frame is the monitor poll's to tell ("Device
        // undetected"), once, rather than as a failed calibration first.
        ShowNotice(_("Initializing calibration failed."), _("Message"));
    }
}

void CPMainFrame::OnRefresh(wxThreadEvent& event) {
    ZEL_DEBUG(L"Event handling...");
    if (!TryLockWindow(LOCK_SITE_REFRESH)) return;
    if (event.GetInt() == kRefreshNumber) {
        serviceLossTold_ = false;  // the service answered again: a later loss is news
        SyncFrameChooser();
        ShowValues();
    }
    UnlockWindow(LOCK_SITE_REFRESH);
}

void CPMainFrame::OnServiceGone() {
    Hide();
    // Once is enough: the calibration dialog may just have shown the same message.
    if (!serviceLossTold_) ShowNotice(_("Device undetected, please insert device."), wxEmptyString);
    Close(true);
}

void CPMainFrame::PostRefresh() {
    auto* event = new wxThreadEvent(EVT_MAIN_WINDOW_REFRESH);
    event->SetInt(kRefreshNumber);
    wxQueueEvent(this, event);
}

void CPMainFrame::PostServiceGone() { CallAfter(&CPMainFrame::OnServiceGone); }

void CPMainFrame::ShowFirmwareNotice() { ShowNotice(_("Only support firmware 2.0 or above."), _("Message")); }

void CPMainFrame::ChooserChanged() {
    if (chooser_ == nullptr) return;
    wxArrayString entries;
    for (const std::string& entry : ChooserEntries()) entries.Add(wxString::FromUTF8(entry));
    if (chooser_->GetStrings() != entries) chooser_->Set(entries);
    if (chooser_->GetSelection() != ChooserSelection()) chooser_->SetSelection(ChooserSelection());
}

void CPMainFrame::DisplayValues(const MainWindowValues& values) {
    if (touches_ == nullptr) return;
    touches_->ChangeValue(values.touches);
    lcdType_->ChangeValue(values.lcdType);
    firmware_->ChangeValue(values.firmware);
    deviceStatus_->ChangeValue(values.status == MainWindowValues::Status::Gone ? _("No frame attached")
                                                                                : _("Device Inserted"));
    if (values.modeKnown) (values.multiTouch ? multiTouch_ : mouse_)->SetValue(true);
}

}  // namespace skyplate::frame
