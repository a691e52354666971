#include "SkyPlateFrame/advanced/DlgAdvSetting.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "SkyPlateFrame/main/MainWindowHooks.h"

namespace skyplate::frame {

namespace {

constexpr int kClientWidth = 363;
constexpr int kClientHeight = 253;
// Two columns inside the group box; each slider row has its title, the slider and its end labels.
constexpr int kLeftColumnX = 20;
constexpr int kRightColumnX = 190;
constexpr int kColumnWidth = 155;
constexpr int kCheckBoxY = 26;
constexpr int kFirstSliderRowY = 60;
constexpr int kSecondSliderRowY = 128;
constexpr int kTitleHeight = 18;
constexpr int kSliderHeight = 26;
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 28;
constexpr int kMargin = 8;

}  // namespace

void DlgAdvSetting::LabelledSlider::Show(bool show) {
    for (wxWindow* part : {static_cast<wxWindow*>(title), static_cast<wxWindow*>(slider),
                           static_cast<wxWindow*>(low), static_cast<wxWindow*>(high)})
        part->Show(show);
}

DlgAdvSetting::DlgAdvSetting(wxWindow* parent, RequestSender send)
    : wxDialog(parent, wxID_ANY, _("Advanced Setting"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      settings_(std::move(send)) {
    Bind(wxEVT_BUTTON, &DlgAdvSetting::OnCommand, this);
    Bind(wxEVT_CHECKBOX, &DlgAdvSetting::OnCommand, this);
    Bind(wxEVT_SLIDER, &DlgAdvSetting::OnCommand, this);
    Bind(wxEVT_CLOSE_WINDOW, &DlgAdvSetting::OnClose, this);
}

bool DlgAdvSetting::Initialize() {
    BuildControls();
    ReadSettings();
    SetActive(true);
    SetInitialized(true);
    return true;
}

void DlgAdvSetting::Shutdown() { SetInitialized(false); }

void DlgAdvSetting::BuildControls() {
    if (built_) return;
    built_ = true;
    SetClientSize(kClientWidth, kClientHeight);
    const wxSize fixed = GetSize();
    SetMinSize(fixed);
    SetMaxSize(fixed);

    const int buttonY = kClientHeight - kMargin - kButtonHeight;
    new wxStaticBox(this, wxID_ANY, _("Effections"), wxPoint(kMargin, 4),
                    wxSize(kClientWidth - 2 * kMargin, buttonY - kMargin - 4));
    rightClickSimulation_ = new wxCheckBox(this, ID_RIGHT_CLICK_SIMULATION, _("Right Click Simulation"),
                                           wxPoint(kLeftColumnX, kCheckBoxY), wxSize(kColumnWidth + 10, -1));
    tuioSupport_ = new wxCheckBox(this, ID_TUIO_SUPPORT, _("TUIO Support"), wxPoint(kRightColumnX, kCheckBoxY),
                                  wxSize(kColumnWidth, -1));
    // The pen setting travels with the others but is not offered; nor is smoothing.
    penpointRecognizer_ = new wxCheckBox(this, ID_PENPOINT_RECOGNIZER, _("Penpoint Recognizer"),
                                         wxPoint(kRightColumnX, kCheckBoxY), wxSize(kColumnWidth, -1));
    penpointRecognizer_->Hide();

    rightClickDuration_ = AddSlider(ID_RIGHT_CLICK_DURATION, kLeftColumnX, kFirstSliderRowY,
                                    _("Right Click Duration"), kRightClickDurationRange, _("Short"), _("Long"));
    smooth_ = AddSlider(ID_SMOOTH, kRightColumnX, kFirstSliderRowY, _("Smooth"), kSmoothRange, _("Worse"),
                        _("Better"));
    smooth_.Show(false);
    doubleClickSpeed_ = AddSlider(ID_DOUBLE_CLICK_SPEED, kLeftColumnX, kSecondSliderRowY, _("Double Click Speed"),
                                  kDoubleClickSpeedRange, _("Fast"), _("Slow"));
    clickRange_ = AddSlider(ID_CLICK_RANGE, kRightColumnX, kSecondSliderRowY, _("Right/Double Click Range"),
                            kClickRangeRange, _("Small"), _("Big"));

    const int cancelX = kClientWidth - kMargin - kButtonWidth;
    new wxButton(this, wxID_OK, _("Done"), wxPoint(cancelX - 6 - kButtonWidth, buttonY),
                 wxSize(kButtonWidth, kButtonHeight));
    new wxButton(this, wxID_CANCEL, _("Cancel"), wxPoint(cancelX, buttonY), wxSize(kButtonWidth, kButtonHeight));
}

DlgAdvSetting::LabelledSlider DlgAdvSetting::AddSlider(int id, int x, int y, const wxString& title,
                                                       SliderRange range, const wxString& low,
                                                       const wxString& high) {
    LabelledSlider part;
    part.title = new wxStaticText(this, wxID_ANY, title, wxPoint(x, y), wxSize(kColumnWidth, kTitleHeight),
                                  wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    part.slider = new wxSlider(this, id, range.minimum, range.minimum, range.maximum,
                               wxPoint(x, y + kTitleHeight), wxSize(kColumnWidth, kSliderHeight), wxSL_HORIZONTAL);
    const int labelY = y + kTitleHeight + kSliderHeight;
    const int half = kColumnWidth / 2;
    part.low = new wxStaticText(this, wxID_ANY, low, wxPoint(x, labelY), wxSize(half, kTitleHeight),
                                wxALIGN_LEFT | wxST_NO_AUTORESIZE);
    part.high = new wxStaticText(this, wxID_ANY, high, wxPoint(x + half, labelY),
                                 wxSize(kColumnWidth - half, kTitleHeight), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    return part;
}

bool DlgAdvSetting::ReadSettings() {
    const bool read = settings_.ReadSettings();
    if (read) ShowControls(settings_.Controls());
    return read;
}

void DlgAdvSetting::ShowControls(const AdvancedControls& controls) {
    rightClickSimulation_->SetValue(controls.rightClickSimulation);
    penpointRecognizer_->SetValue(controls.penpointRecognizer);
    tuioSupport_->SetValue(controls.tuioSupport);
    // A slider holds its value within its range; a frame value beyond it shows at the nearer end.
    rightClickDuration_.slider->SetValue(controls.rightClickDuration);
    doubleClickSpeed_.slider->SetValue(controls.doubleClickSpeed);
    clickRange_.slider->SetValue(controls.clickRange);
    smooth_.slider->SetValue(controls.smooth);
}

AdvancedControls DlgAdvSetting::ControlValues() const {
    AdvancedControls controls;
    controls.rightClickSimulation = rightClickSimulation_->GetValue();
    controls.penpointRecognizer = penpointRecognizer_->GetValue();
    controls.tuioSupport = tuioSupport_->GetValue();
    controls.rightClickDuration = rightClickDuration_.slider->GetValue();
    controls.doubleClickSpeed = doubleClickSpeed_.slider->GetValue();
    controls.clickRange = clickRange_.slider->GetValue();
    controls.smooth = smooth_.slider->GetValue();
    return controls;
}

void DlgAdvSetting::WriteSettings() { settings_.WriteSettings(ControlValues()); }

void DlgAdvSetting::OnCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case wxID_CANCEL:
            Close();
            break;
        case wxID_OK:
            ApplyChanges();
            Close();
            break;
        case ID_RIGHT_CLICK_SIMULATION:
        case ID_PENPOINT_RECOGNIZER:
        case ID_TUIO_SUPPORT:
        case ID_RIGHT_CLICK_DURATION:
        case ID_SMOOTH:
        case ID_DOUBLE_CLICK_SPEED:
        case ID_CLICK_RANGE:
            MarkChanged();
            break;
        default:
            event.Skip();
    }
}

void DlgAdvSetting::OnClose(wxCloseEvent&) {
    // Whatever was not applied is dropped with the dialog.
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

void RegisterAdvancedSetting(MainWindowHooks& hooks) {
    hooks.advancedSettingDialog = [](wxWindow* parent) -> wxDialog* { return new DlgAdvSetting(parent); };
}

}  // namespace skyplate::frame
