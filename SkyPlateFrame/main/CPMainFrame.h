#pragma once
// The program's main window: a fixed-size dialog that shows the attached frames and what the selected
// one reports, switches it between touch and mouse mode, and opens the calibration dialog, the advanced
// settings dialog and the factory reset. Its behaviour is MainWindowModel's; this class owns the
// controls, binds them to the model and carries the monitor thread's news to the toolkit thread
// (queued events), so that controls are only ever touched on the toolkit thread.
#include <wx/dialog.h>

#include "SkyPlateFrame/main/MainWindowModel.h"

class wxButton;
class wxComboBox;
class wxRadioButton;
class wxTextCtrl;
class wxThreadEvent;

namespace skyplate::frame {

// The refresh event the monitor thread queues after a poll that reached the service; its number is
// kRefreshNumber.
wxDECLARE_EVENT(EVT_MAIN_WINDOW_REFRESH, wxThreadEvent);

class CPMainFrame : public wxDialog, public MainWindowModel {
public:
    static constexpr int kRefreshNumber = 100;
    static constexpr const char* kProgramVersionText = "4.0.1.21";

    // Control identifiers.
    enum : int {
        ID_FRAME_CHOOSER = wxID_HIGHEST + 1,
        ID_MULTITOUCH,
        ID_MOUSE,
        ID_CALIBRATION,
        ID_ADVANCED_SETTING,
        ID_RESET,
        ID_TOUCH_VIEW,
        ID_FRAME_HEALTH,
    };

    // Builds nothing yet: Initialize builds the controls.
    explicit CPMainFrame(bool calibrateMode);
    ~CPMainFrame() override;

    // Builds the controls, then reads the settings and starts the monitor (MainWindowModel).
    bool Initialize() override;
    // Posts a click of the Calibration button unless the calibration dialog is open; with a frame named,
    // that frame is chosen first, and when it is not attached nothing is calibrated (never another).
    void StartCalibration(const std::string& frame = {});
    wxString FrameBusyNotice() const;
    bool CalibrationOpen() const { return calibrationOpen_; }

    wxComboBox* FrameChooser() const { return chooser_; }
    wxRadioButton* MultiTouchButton() const { return multiTouch_; }
    wxRadioButton* MouseButton() const { return mouse_; }

private:
    void BuildControls();
    void OnInitDialog(wxInitDialogEvent& event);
    void OnCommand(wxCommandEvent& event);
    void OnRefresh(wxThreadEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnServiceGone();
    void RunCalibration();
    void RunCalibrationDialog(wxDialog& dialog, CPWindow& window);  // under the lock (site 5)
    void RunAdvancedSetting();
    void ShowNotice(const wxString& text, const wxString& caption);

    // MainWindowModel
    void PostRefresh() override;
    void PostServiceGone() override;
    void ShowFirmwareNotice() override;
    void ChooserChanged() override;
    void DisplayValues(const MainWindowValues& values) override;

    bool calibrationOpen_ = false;
    bool serviceLossTold_ = false;  // a dialog has already told the user the service went
    bool built_ = false;
    wxComboBox* chooser_ = nullptr;
    wxTextCtrl* productType_ = nullptr;
    wxTextCtrl* touches_ = nullptr;
    wxTextCtrl* lcdType_ = nullptr;
    wxTextCtrl* firmware_ = nullptr;
    wxTextCtrl* deviceStatus_ = nullptr;
    wxRadioButton* multiTouch_ = nullptr;
    wxRadioButton* mouse_ = nullptr;
    wxButton* calibration_ = nullptr;
};

}  // namespace skyplate::frame
