#pragma once
// The advanced settings dialog behind the main window's Advanced Setting button: the mouse-emulation
// timing of the selected frame (right-click hold time, double-click speed and range), right-click
// simulation and TUIO. Done writes what was changed and has the service re-read the frame; Cancel and
// the close box discard it. What is read and written, and how, is AdvancedSettings'; this class moves
// its values in and out of the controls.
//
// Threads: the toolkit thread only. The main window holds its own lock while this dialog is shown, and
// Done writes under this dialog's lock (CPWindow::ApplyChanges).
#include <wx/dialog.h>

#include <set>

#include "SkyPlateFrame/advanced/AdvancedSettings.h"
#include "SkyPlateFrame/window/CPWindow.h"

class wxButton;
class wxCheckBox;
class wxSlider;
class wxStaticText;

namespace skyplate::frame {

struct MainWindowHooks;

class DlgAdvSetting : public wxDialog, public CPWindow {
public:
    enum ControlId {
        ID_RIGHT_CLICK_SIMULATION = wxID_HIGHEST + 1,
        ID_PENPOINT_RECOGNIZER,
        ID_TUIO_SUPPORT,
        ID_RIGHT_CLICK_DURATION,
        ID_SMOOTH,
        ID_DOUBLE_CLICK_SPEED,
        ID_CLICK_RANGE,
    };

    // send: how requests reach the frame (the process's RPC client unless a test says otherwise).
    explicit DlgAdvSetting(wxWindow* parent, RequestSender send = RpcSender());

    // Builds the controls and reads the frame's settings into them; active and initialized even when the
    // read failed (the controls then keep their defaults). Returns true.
    bool Initialize() override;
    void Shutdown() override;
    // The controls' values to the frame (the caller holds this dialog's lock: ApplyChanges).
    void WriteSettings() override;
    bool ReadSettings() override;

    // The values the controls stand for now: what they show, except that a slider the frame's value lies
    // outside of stands for that value until the user moves it.
    AdvancedControls ControlValues() const;
    // The line that names the values outside their sliders; empty when there are none.
    wxString OutsideNote() const;
    // Whether the note shows its whole text (it wraps, and the dialog grows to hold it).
    bool OutsideNoteFits() const;
    // Whether the slider's title is drawn as the one with the keyboard focus.
    bool SliderTitleHighlighted(int id) const;

private:
    // One slider with its title above it and its end labels below its ends.
    struct LabelledSlider {
        wxStaticText* title = nullptr;
        wxSlider* slider = nullptr;
        wxStaticText* low = nullptr;
        wxStaticText* high = nullptr;
        void Show(bool show);
        // The title marks the slider that has the keyboard focus: the theme draws no focus on a slider.
        void Highlight(bool focused);
        bool highlighted = false;
    };

    void BuildControls();
    LabelledSlider AddSlider(int id, int x, int y, const wxString& title, SliderRange range, const wxString& low,
                             const wxString& high);
    void ShowControls(const AdvancedControls& controls);
    void ShowOutsideNote(const AdvancedControls& controls);
    // The note in a row of its own under the group box, wrapped; the buttons and the dialog's height
    // follow it.
    void LayOutNoteAndButtons();
    LabelledSlider* SliderPart(int id);
    const LabelledSlider* SliderPart(int id) const;
    // The read value of a slider that the user has not moved and that lies outside it, else its position.
    int SliderValue(const LabelledSlider& part, int readValue, SliderRange range) const;
    void OnCommand(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    AdvancedSettings settings_;
    bool built_ = false;
    wxCheckBox* rightClickSimulation_ = nullptr;
    wxCheckBox* penpointRecognizer_ = nullptr;
    wxCheckBox* tuioSupport_ = nullptr;
    LabelledSlider rightClickDuration_;
    LabelledSlider smooth_;
    LabelledSlider doubleClickSpeed_;
    LabelledSlider clickRange_;
    wxStaticText* outsideNote_ = nullptr;
    wxButton* done_ = nullptr;
    wxButton* cancel_ = nullptr;
    std::set<int> moved_;  // the sliders the user moved
};

// Fills the main window's hook for the Advanced Setting button (called once at start-up).
void RegisterAdvancedSetting(MainWindowHooks& hooks);

}  // namespace skyplate::frame
