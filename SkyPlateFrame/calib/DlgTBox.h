#pragma once
// The timed confirmation box: Done keeps what was just done, Cancel or five seconds without an answer
// undo it. ShowModal returns wxID_YES (5103) for Done and wxID_NO (5104) otherwise.
//
// Threads: the toolkit thread only.
#include <wx/dialog.h>
#include <wx/timer.h>

class wxTextCtrl;

namespace skyplate::frame::calib {

class DlgTBox : public wxDialog {
public:
    static constexpr unsigned kCountdownSeconds = 5;

    DlgTBox(wxWindow* parent, const wxString& title);
    int ShowModal() override;

    unsigned Remaining() const { return remaining_; }

private:
    void OnTick(wxTimerEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void End(int answer);
    void ShowRemaining();

    wxTextCtrl* remainingText_ = nullptr;
    wxTimer timer_;
    unsigned remaining_ = 0;
};

}  // namespace skyplate::frame::calib
