/*
 * A modal yes/no box that counts down once a second and answers wxID_NO when the count runs out.
 * ShowModal resets the count, shows it and starts the one-second timer before entering the modal
 * loop; each tick lowers and shows the count. Every way out (either button, Escape, the close box,
 * the count reaching zero) goes through End, which stops the timer before ending the loop.
 */
#include "SkyPlateFrame/calib/DlgTBox.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace skyplate::frame::calib {

DlgTBox::DlgTBox(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxSTAY_ON_TOP),
      timer_(this) {
    SetClientSize(220, 140);
    remainingText_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(65, 15), wxSize(80, 20), wxTE_READONLY);
    remainingText_->SetBackgroundColour(wxColour(224, 224, 224));
    remainingText_->DisableFocusFromKeyboard();  // only shows the countdown
    auto* done = new wxButton(this, wxID_YES, _("Done"), wxPoint(25, 50), wxSize(80, 40));
    new wxButton(this, wxID_NO, _("Cancel"), wxPoint(115, 50), wxSize(80, 40));
    done->SetDefault();  // Enter keeps the calibration, Escape gives it up
    done->SetFocus();
    // Escape acts as the Cancel button, so it reaches OnButton with wxID_NO and ends the box like
    // a click would.
    SetEscapeId(wxID_NO);
    // What the countdown means, under the buttons.
    auto* hint = new wxStaticText(this, wxID_ANY,
                                  _("Done keeps the new calibration. Without an answer the old one comes back."),
                                  wxPoint(10, 96), wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    hint->Wrap(200);
    // A translation that needs more lines makes the box taller, never narrower than its usual size.
    const wxSize hintSize = hint->GetBestSize();
    hint->SetSize(10, 96, 200, hintSize.y);
    // The box grows to fit the wrapped hint: a hint 60 px tall gives 96 + 60 + 6 = 162, while a 20
    // px hint keeps the usual 140.
    SetClientSize(220, std::max(140, 96 + hintSize.y + 6));
    Bind(wxEVT_TIMER, &DlgTBox::OnTick, this);
    Bind(wxEVT_BUTTON, &DlgTBox::OnButton, this);
    Bind(wxEVT_CLOSE_WINDOW, &DlgTBox::OnClose, this);
    Centre();
}

int DlgTBox::ShowModal() {
    remaining_ = kCountdownSeconds;
    ShowRemaining();
    timer_.Start(1000);
    return wxDialog::ShowModal();
}

// With a count of 5, the box shows 5 at the start and 4 down to 0 at the first five ticks; the
// sixth tick finds 0 and ends the box, about six seconds after it opens.
void DlgTBox::OnTick(wxTimerEvent&) {
    if (remaining_ == 0) {
        End(wxID_NO);
        return;
    }
    --remaining_;
    ShowRemaining();
}

void DlgTBox::OnButton(wxCommandEvent& event) {
    if (event.GetId() == wxID_YES || event.GetId() == wxID_NO)
        End(event.GetId());
    else
        event.Skip();
}

void DlgTBox::OnClose(wxCloseEvent&) { End(wxID_NO); }

void DlgTBox::End(int answer) {
    timer_.Stop();
    // Remaining() reads 0 after any answer, not just after a timeout.
    remaining_ = 0;
    // End can run after the modal loop has already finished, for example from a later close event;
    // then it only stops the timer.
    if (IsModal()) EndModal(answer);
}

void DlgTBox::ShowRemaining() { remainingText_->ChangeValue(wxString::Format("%u", remaining_)); }

}  // namespace skyplate::frame::calib
