/*
 * A wxWidgets dialog at fixed pixel positions that shows and writes AdvancedSettings values.
 * Initialize builds the controls once, reads the frame and shows its values. Done calls
 * ApplyChanges and closes; Cancel closes. moved_ collects the ids of controls the user touched
 * since the last ShowControls. ControlValues uses it to send a slider's out-of-scale read value
 * unless that slider was moved. A note lists the out-of-scale sliders, and LayOutNoteAndButtons
 * grows the fixed dialog height to fit it. Focus on a slider highlights its title.
 */
#include "SkyPlateFrame/advanced/DlgAdvSetting.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/settings.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "SkyPlateFrame/main/MainWindowHooks.h"

namespace skyplate::frame {

namespace {

constexpr int kClientWidth = 363;
constexpr int kClientHeight = 253;
constexpr int kMargin = 8;
// Inside the group box: the check boxes one under the other (room for long translations), then two rows
// of two sliders, each with its title above and its end labels below.
constexpr int kBoxInnerLeft = 16;
// 363 - 8 - 8 = 347: the right edge that the check boxes and right-column texts may reach.
constexpr int kBoxInnerRight = kClientWidth - kMargin - 8;
constexpr int kFirstCheckBoxY = 24;
constexpr int kSecondCheckBoxY = 46;
constexpr int kLeftColumnX = kBoxInnerLeft;
constexpr int kRightColumnX = 176;
// A slider at x 16 ends at 161, leaving 15 pixels before the right column at 176.
constexpr int kSliderWidth = 145;  // leaves a gap between the left end labels and the right column
constexpr int kTextHeight = 17;
constexpr int kSliderHeight = 26;
constexpr int kFirstSliderRowY = 70;
constexpr int kSecondSliderRowY = 134;
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 6;
constexpr int kNoteGap = 4;

// The width a column's texts may take: up to the next column, or to the group box's edge.
int ColumnTextWidth(int x) { return (x == kLeftColumnX ? kRightColumnX - 6 : kBoxInnerRight) - x; }

// A button keeps its width unless its (translated) text needs more.
int ButtonWidth(wxButton* button) { return std::max(kButtonWidth, button->GetBestSize().x); }

}  // namespace

void DlgAdvSetting::LabelledSlider::Show(bool show) {
    for (wxWindow* part : std::initializer_list<wxWindow*>{title, slider, low, high}) part->Show(show);
}

void DlgAdvSetting::LabelledSlider::Highlight(bool focused) {
    highlighted = focused;
    // The font is rebuilt from the parent's font each time, so removing focus also removes the
    // underline.
    wxFont font = title->GetParent()->GetFont();
    if (focused) font.MakeUnderlined();  // not bold: a bold title may no longer fit its column
    title->SetFont(font);
    // wxNullColour returns the title to its default colour.
    title->SetForegroundColour(focused ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT) : wxNullColour);
    title->Refresh();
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
    // Initialize only reports true. Whether the read succeeded is not passed on; on failure the
    // controls stay at their defaults.
    SetActive(true);
    SetInitialized(true);
    return true;
}

void DlgAdvSetting::Shutdown() { SetInitialized(false); }

void DlgAdvSetting::BuildControls() {
    // Guards against building twice when Initialize runs again.
    if (built_) return;
    built_ = true;
    // 253 - 8 - 28 = 217 gives the button row without a note. The group box spans 217 - 8 - 6 =
    // 203 pixels in height.
    const int buttonY = kClientHeight - kMargin - kButtonHeight;
    new wxStaticBox(this, wxID_ANY, _("Effections"), wxPoint(kMargin, 4),
                    wxSize(kClientWidth - 2 * kMargin, buttonY - kMargin - 6));
    const wxSize checkBoxSize(kBoxInnerRight - kBoxInnerLeft, -1);
    rightClickSimulation_ = new wxCheckBox(this, ID_RIGHT_CLICK_SIMULATION, _("Right Click Simulation"),
                                           wxPoint(kBoxInnerLeft, kFirstCheckBoxY), checkBoxSize);
    tuioSupport_ = new wxCheckBox(this, ID_TUIO_SUPPORT, _("TUIO Support"), wxPoint(kBoxInnerLeft, kSecondCheckBoxY),
                                  checkBoxSize);
    // The pen setting travels with the others but is not offered; nor is smoothing.
    penpointRecognizer_ = new wxCheckBox(this, ID_PENPOINT_RECOGNIZER, _("Penpoint Recognizer"),
                                         wxPoint(kBoxInnerLeft, kSecondCheckBoxY), checkBoxSize);
    // Placed over the TUIO box but hidden. Its value still goes through ShowControls and
    // ControlValues.
    penpointRecognizer_->Hide();

    rightClickDuration_ = AddSlider(ID_RIGHT_CLICK_DURATION, kLeftColumnX, kFirstSliderRowY, _("Right Click Duration"),
                                    kRightClickDurationRange, _("Short"), _("Long"));
    smooth_ = AddSlider(ID_SMOOTH, kRightColumnX, kFirstSliderRowY, _("Smooth"), kSmoothRange, _("Worse"), _("Better"));
    // Hidden, but ControlValues still reads it, so the frame's smoothing is written back.
    smooth_.Show(false);
    doubleClickSpeed_ = AddSlider(ID_DOUBLE_CLICK_SPEED, kLeftColumnX, kSecondSliderRowY, _("Double Click Speed"),
                                  kDoubleClickSpeedRange, _("Fast"), _("Slow"));
    clickRange_ = AddSlider(ID_CLICK_RANGE, kRightColumnX, kSecondSliderRowY, _("Right/Double Click Range"),
                            kClickRangeRange, _("Small"), _("Big"));

    // Done and Cancel at the bottom right, Cancel last; the note on the values the sliders cannot show
    // gets a row of its own above them when there is one (LayOutNoteAndButtons).
    done_ = new wxButton(this, wxID_OK, _("Done"), wxDefaultPosition, wxSize(kButtonWidth, kButtonHeight));
    cancel_ = new wxButton(this, wxID_CANCEL, _("Cancel"), wxDefaultPosition, wxSize(kButtonWidth, kButtonHeight));
    done_->SetDefault();  // Enter applies, Escape cancels (the Cancel identifier)
    SetEscapeId(wxID_CANCEL);
    // Starts empty and hidden. ShowOutsideNote fills it and lays it out again.
    outsideNote_ = new wxStaticText(this, wxID_ANY, wxString(), wxPoint(kMargin, buttonY));
    outsideNote_->SetForegroundColour(wxColour(160, 60, 0));
    outsideNote_->Hide();
    LayOutNoteAndButtons();
}

void DlgAdvSetting::LayOutNoteAndButtons() {
    // Without a note the client height comes out at 217 + 28 + 8 = 253, which is kClientHeight.
    int buttonY = kClientHeight - kMargin - kButtonHeight;
    if (!outsideNote_->GetLabel().empty()) {
        // Wrapped to the dialog's width: a translation as long as it likes stays whole.
        const int noteY = buttonY - 6 + kNoteGap;
        outsideNote_->Wrap(kClientWidth - 2 * kMargin);
        const wxSize note = outsideNote_->GetBestSize();
        outsideNote_->SetSize(kMargin, noteY, kClientWidth - 2 * kMargin, note.y);
        buttonY = noteY + note.y + kNoteGap;
    }
    outsideNote_->Show(!outsideNote_->GetLabel().empty());
    const int cancelWidth = ButtonWidth(cancel_), doneWidth = ButtonWidth(done_);
    // At the default width of 64, Cancel starts at x 291 and Done at 221.
    const int cancelX = kClientWidth - kMargin - cancelWidth;
    cancel_->SetSize(cancelX, buttonY, cancelWidth, kButtonHeight);
    done_->SetSize(cancelX - kButtonGap - doneWidth, buttonY, doneWidth, kButtonHeight);

    // A fixed size: the height the note asks for, no more.
    SetMinSize(wxDefaultSize);
    SetMaxSize(wxDefaultSize);
    SetClientSize(kClientWidth, buttonY + kButtonHeight + kMargin);
    const wxSize fixed = GetSize();
    // Equal minimum and maximum stop the user from resizing.
    SetMinSize(fixed);
    SetMaxSize(fixed);
}

DlgAdvSetting::LabelledSlider DlgAdvSetting::AddSlider(int id, int x, int y, const wxString& title, SliderRange range,
                                                       const wxString& low, const wxString& high) {
    LabelledSlider part;
    const int textWidth = ColumnTextWidth(x);
    part.title = new wxStaticText(this, wxID_ANY, title, wxPoint(x, y), wxSize(textWidth, kTextHeight),
                                  wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    // The slider starts at its range's minimum, matching AdvancedControls' defaults.
    part.slider = new wxSlider(this, id, range.minimum, range.minimum, range.maximum, wxPoint(x, y + kTextHeight),
                               wxSize(kSliderWidth, kSliderHeight), wxSL_HORIZONTAL);
    // The end labels under the slider's two ends.
    const int labelY = y + kTextHeight + kSliderHeight;
    // 145 / 2 gives 72, so the high label takes the remaining 73 pixels.
    const int half = kSliderWidth / 2;
    part.low = new wxStaticText(this, wxID_ANY, low, wxPoint(x, labelY), wxSize(half, kTextHeight),
                                wxALIGN_LEFT | wxST_NO_AUTORESIZE);
    part.high = new wxStaticText(this, wxID_ANY, high, wxPoint(x + half, labelY),
                                 wxSize(kSliderWidth - half, kTextHeight), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    // Focus events do not travel up to the dialog: each slider tells its own.
    part.slider->Bind(wxEVT_SET_FOCUS, [this, id](wxFocusEvent& event) {
        SliderPart(id)->Highlight(true);
        event.Skip();
    });
    part.slider->Bind(wxEVT_KILL_FOCUS, [this, id](wxFocusEvent& event) {
        SliderPart(id)->Highlight(false);
        event.Skip();
    });
    return part;
}

bool DlgAdvSetting::ReadSettings() {
    // When the read fails, the controls keep whatever they showed.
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
    // After a fresh read, no control counts as moved.
    moved_.clear();
    ShowOutsideNote(controls);
}

void DlgAdvSetting::ShowOutsideNote(const AdvancedControls& controls) {
    wxString names;
    // Names are joined with ", ". Smoothing is hidden and never named.
    auto name = [&](bool outside, const wxString& title) {
        if (outside) names += (names.empty() ? "" : ", ") + title;
    };
    // For example, a delay of 500 ms gives 5, which is below the range's minimum of 8, so the note
    // names Right Click Duration.
    name(IsOutsideSlider(controls.rightClickDuration, kRightClickDurationRange), _("Right Click Duration"));
    name(IsOutsideSlider(controls.doubleClickSpeed, kDoubleClickSpeedRange), _("Double Click Speed"));
    name(IsOutsideSlider(controls.clickRange, kClickRangeRange), _("Right/Double Click Range"));
    const wxString note = names.empty() ? wxString() : wxString::Format(_("Outside the scale, kept unless moved: %s"), names);
    outsideNote_->SetLabel(note);
    LayOutNoteAndButtons();
}

wxString DlgAdvSetting::OutsideNote() const {
    // The label with the line breaks of its wrapping taken out again.
    wxString note = outsideNote_ ? outsideNote_->GetLabel() : wxString();
    note.Replace("\n", " ");
    return note;
}

bool DlgAdvSetting::OutsideNoteFits() const {
    const wxSize shown = outsideNote_->GetSize(), needed = outsideNote_->GetBestSize();
    const wxRect client(GetClientSize());
    // The note fits only if it is shown at its full best size inside the client area and clear of
    // the Done button.
    return shown.x >= needed.x && shown.y >= needed.y && client.Contains(outsideNote_->GetRect()) &&
           !outsideNote_->GetRect().Intersects(done_->GetRect());
}

DlgAdvSetting::LabelledSlider* DlgAdvSetting::SliderPart(int id) {
    // The non-const form reuses the const search. This is possible because *this is not const
    // here.
    return const_cast<LabelledSlider*>(std::as_const(*this).SliderPart(id));
}

const DlgAdvSetting::LabelledSlider* DlgAdvSetting::SliderPart(int id) const {
    for (const LabelledSlider* part : {&rightClickDuration_, &smooth_, &doubleClickSpeed_, &clickRange_})
        if (part->slider->GetId() == id) return part;
    return nullptr;
}

bool DlgAdvSetting::SliderTitleHighlighted(int id) const {
    const LabelledSlider* part = SliderPart(id);
    return part != nullptr && part->highlighted;
}

int DlgAdvSetting::SliderValue(const LabelledSlider& part, int readValue, SliderRange range) const {
    // A range read as -1 shows at 1. If that slider was not moved, -1 goes back, Changed stays
    // false and the frame keeps its range. Values inside the scale always come from the slider.
    if (IsOutsideSlider(readValue, range) && moved_.count(part.slider->GetId()) == 0) return readValue;
    return part.slider->GetValue();
}

AdvancedControls DlgAdvSetting::ControlValues() const {
    AdvancedControls controls;
    controls.rightClickSimulation = rightClickSimulation_->GetValue();
    controls.penpointRecognizer = penpointRecognizer_->GetValue();
    controls.tuioSupport = tuioSupport_->GetValue();
    // These are the values as read, the same baseline AdvancedSettings compares against.
    const AdvancedControls& read = settings_.Controls();
    controls.rightClickDuration =
        SliderValue(rightClickDuration_, read.rightClickDuration, kRightClickDurationRange);
    controls.doubleClickSpeed = SliderValue(doubleClickSpeed_, read.doubleClickSpeed, kDoubleClickSpeedRange);
    controls.clickRange = SliderValue(clickRange_, read.clickRange, kClickRangeRange);
    controls.smooth = SliderValue(smooth_, read.smooth, kSmoothRange);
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
            // Check boxes are recorded too, but SliderValue only looks up slider ids.
            moved_.insert(event.GetId());
            MarkChanged();
            break;
        default:
            // Other ids go on to the default handling.
            event.Skip();
    }
}

// Close() from OnCommand ends here. Done has already applied its changes before closing, so ending
// with wxID_CANCEL loses nothing.
void DlgAdvSetting::OnClose(wxCloseEvent&) {
    // Whatever was not applied is dropped with the dialog.
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

void RegisterAdvancedSetting(MainWindowHooks& hooks) {
    // Builds a new dialog on each call.
    hooks.advancedSettingDialog = [](wxWindow* parent) -> wxDialog* { return new DlgAdvSetting(parent); };
}

}  // namespace skyplate::frame
